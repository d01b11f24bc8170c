// The encoder's firmware model: a scene the fuzzer sets up (what lies on the
// antenna, the login code, faults, refusals, any clock offset), then any
// sequence of commands, most of them with a code the firmware knows.
//
// Checked besides memory and undefined behaviour: a reply comes for every
// command but the boot command and while silent, carries the report
// identifier and the echo (changed only under wrong-echo), and a refused
// command answers its refusal status; the record of sounds stays bounded.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>

#include "encoder_model.h"

namespace {

using norvik::sim::EncoderModel;
using norvik::sim::Report;
using norvik::sim::WristbandKind;

constexpr int kMaxCommands = 32;
constexpr std::uint8_t kReportId = 1;
constexpr std::uint8_t kBoot = 0xF4;
constexpr std::uint8_t kWrongEchoBit = 0x80;

// Every code the firmware answers, and the boot command.
constexpr std::uint8_t kKnownCodes[] = {0x56, 0x57, 0x58, 0xB4, 0xB5, 0xB6, 0xC8, 0x6F, 0x7A, 0x6E, 0x6D, 0x62,
                                        0x8D, 0x91, 0x2D, 0x72, 0x90, 0x8E, 0x8F, 0x73, 0x96, 0x97, 0x98, 0x64,
                                        0x29, 0x63, 0x67, 0x6C, 0x71, 0x65, 0x6A, 0x66, 0x6B, 0x92, kBoot};

constexpr WristbandKind kKinds[] = {WristbandKind::Guest,           WristbandKind::Fitness,
                                    WristbandKind::IssueCard,       WristbandKind::ClearCard,
                                    WristbandKind::ReplacementCard, WristbandKind::ServiceCard,
                                    WristbandKind::ManagerCard,     WristbandKind::SettingCard};

void fail(const char* what) {
    std::fprintf(stderr, "model fuzz: %s\n", what);
    std::abort();
}

void setUpScene(FuzzedDataProvider& input, EncoderModel& model) {
    if (input.ConsumeBool()) {
        norvik::sim::Word4 uid{};
        input.ConsumeData(uid.data(), uid.size());
        const WristbandKind kind = kKinds[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kKinds) - 1)];
        model.place(norvik::sim::Wristband::of(kind, uid, input.ConsumeIntegral<std::uint16_t>()));
    }
    if (input.ConsumeBool()) {
        norvik::sim::Word4 code{};
        input.ConsumeData(code.data(), code.size());
        model.loginCode = code;
    }
    model.clockOffsetSeconds = input.ConsumeIntegral<std::int64_t>();
    model.wrongEcho = input.ConsumeIntegral<std::uint8_t>() < 16;
    model.silent = input.ConsumeIntegral<std::uint8_t>() < 8;
    for (int refusals = input.ConsumeIntegralInRange(0, 2); refusals > 0; --refusals)
        model.refusals[input.ConsumeIntegral<std::uint8_t>()] = input.ConsumeIntegral<std::uint8_t>();
}

Report nextCommand(FuzzedDataProvider& input) {
    Report command{};
    input.ConsumeData(command.data(), command.size());
    if (input.ConsumeBool()) command[1] = kKnownCodes[command[1] % std::size(kKnownCodes)];
    return command;
}

void checkReply(const EncoderModel& model, const Report& command, const std::optional<Report>& reply) {
    const bool answers = !model.silent && command[1] != kBoot;
    if (reply.has_value() != answers) fail("a reply where none belongs, or none where one does");
    if (!reply) return;
    const std::uint8_t echo = model.wrongEcho ? static_cast<std::uint8_t>(command[1] ^ kWrongEchoBit) : command[1];
    if ((*reply)[0] != kReportId || (*reply)[1] != echo) fail("a reply without its identifier or echo");
    const auto refusal = model.refusals.find(command[1]);
    if (refusal != model.refusals.end() && (*reply)[2] != refusal->second) fail("a refused command not refused");
    if (model.sounds.size() > EncoderModel::kKeptSounds) fail("the record of sounds grows without bound");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::uint32_t draws = 0;
    EncoderModel model([] { return std::int64_t{1'700'000'000}; }, [&draws] { return draws++; });
    setUpScene(input, model);
    for (int i = 0; i < kMaxCommands && input.remaining_bytes() > 0; ++i) {
        const Report command = nextCommand(input);
        checkReply(model, command, model.handle(command));
    }
    return 0;
}
