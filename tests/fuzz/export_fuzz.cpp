// Every export of reader/exports.list against an encoder whose every answer
// the fuzzer's bytes choose: the firmware model's reply, a reply with the
// right echo and any status and data, any 20 bytes, silence, a reply up to
// 3 s late or after the read gave up, a stray one before it, or the encoder
// pulled out; between two exports the host may pause, the encoder come back
// or refuse writes. Arguments come from the bytes too; every buffer is a heap
// block of exactly the size the public header gives it, so that the
// sanitizer sees a byte read or written beyond it. Time is the fake's own
// clock: a wait passes at once, so a silent encoder costs no real time.
//
// Checked on every call besides memory and undefined behaviour: the result
// lies in the documented range; a call with a null buffer gives -1 and sends
// nothing; the cause text is terminated within its buffer and never shows
// the card-login code; the trace never shows the code of a login command.
#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "NorvikReader.h"
#include "fake_hid.h"
#include "support/environment.h"

namespace {

using norvik::test::FakeDevice;
using norvik::test::kTestLoginCode;

constexpr int kMaxCallsPerInput = 8;
constexpr std::size_t kMaxCausedTextSize = 96;  // a GetLastCause buffer: 0 up to this
constexpr std::int32_t kLowestResult = -1;      // a null buffer
constexpr std::int32_t kHighestResult = 18 + 255;  // ClearCardGetPWD: cleared, password status 255
constexpr std::uint8_t kLoginCommand = 0x7A;
constexpr std::int32_t kAnswerYes = 6;
constexpr std::int32_t kAnswerNo = 7;
// Longer than the reply wait and the settling time after a missed reply.
constexpr int kMaxDelayMs = 3000;

FuzzedDataProvider* input = nullptr;  // the current input, for the handlers
const FakeDevice* currentEncoder = nullptr;  // the encoder of the current input

void fail(const char* what) {
    std::fprintf(stderr, "export fuzz: %s\n", what);
    std::abort();
}

// ---- The encoder ----

// What the encoder does with one output report.
enum class Answer : std::uint8_t {
    Model,    // the firmware model answers (also when the input is used up)
    Echoed,   // the command's echo, then any status and data
    Raw,      // any 20 bytes
    Silence,  // no reply at all
    Late,     // the reply comes after the read gave up
    Delayed,  // the reply comes up to kMaxDelayMs after its command
    Stray,    // a stray report first, then the model's reply
    Vanish,   // pulled out as the report reaches it (back, maybe, for the next export)
    kMaxValue = Vanish,
};

norvik::link::Report fuzzedReport() {
    norvik::link::Report report{};
    input->ConsumeData(report.data(), report.size());
    return report;
}

// How the encoder answers one output report: the fuzzer's choice, through
// the fake's own fields.
void chooseAnswer(FakeDevice& encoder, const norvik::link::Report& command) {
    const Answer answer = input->ConsumeEnum<Answer>();
    encoder.model.silent = answer == Answer::Silence;
    encoder.late = answer == Answer::Late;
    encoder.replyDelayMs = answer == Answer::Delayed ? input->ConsumeIntegralInRange(1, kMaxDelayMs) : 0;
    switch (answer) {
        case Answer::Echoed: {
            norvik::link::Report reply = fuzzedReport();
            reply[0] = norvik::link::kReportId;
            reply[1] = command[1];
            encoder.script.push_front(reply);
            break;
        }
        case Answer::Raw:
            encoder.script.push_front(fuzzedReport());
            break;
        case Answer::Stray:
            encoder.strays.push_back(fuzzedReport());
            break;
        case Answer::Vanish:
            encoder.unplugAfterWrites = static_cast<int>(encoder.written.size());
            break;
        default:
            break;
    }
}

// Between two exports: the host's pause, an encoder pulled out back again
// (maybe), now and then one that refuses every write.
void betweenExports(norvik::test::FakeHid& hid, FakeDevice& encoder) {
    hid.advance(input->ConsumeIntegralInRange(0, kMaxDelayMs));
    if (!encoder.plugged && input->ConsumeBool()) {
        encoder.plugged = true;
        encoder.unplugAfterWrites = -1;
    }
    encoder.writeFails = input->ConsumeIntegral<std::uint8_t>() == 0xFF;
}

// What lies on the encoder, and whether it answers with another echo. The
// model's clock is the host's, as the library's time stamps are.
void setUpEncoder(FakeDevice& encoder) {
    if (input->ConsumeBool()) {
        norvik::sim::Word4 uid{};
        input->ConsumeData(uid.data(), uid.size());
        const auto kinds = {norvik::sim::WristbandKind::Guest, norvik::sim::WristbandKind::Fitness,
                            norvik::sim::WristbandKind::ServiceCard, norvik::sim::WristbandKind::ManagerCard};
        const auto kind = *(kinds.begin() + input->ConsumeIntegralInRange<std::size_t>(0, kinds.size() - 1));
        encoder.model.place(norvik::sim::Wristband::of(kind, uid));
        if (input->ConsumeBool()) encoder.model.card->blocks[norvik::sim::kLockerBlock] = {'0', '0', '1', '7'};
    }
    encoder.model.wrongEcho = input->ConsumeIntegral<std::uint8_t>() < 16;
    encoder.onCommand = chooseAnswer;
}

// The card-login code the library finds: the encoder's, none, or any text.
void setUpLoginCode() {
    switch (input->ConsumeIntegralInRange(0, 7)) {
        case 0:
            norvik::test::unsetEnvironment("NORVIK_CARD_LOGIN_CODE");
            break;
        case 1:
            norvik::test::setEnvironment("NORVIK_CARD_LOGIN_CODE", input->ConsumeRandomLengthString(12).c_str());
            break;
        default:
            break;  // the encoder's own, as FakeHidScope sets it
    }
}

// ---- The handlers the library calls back ----

std::int32_t NORVIK_CALL answerQuestion(const char* caption, const char* text) {
    if (caption == nullptr || text == nullptr) fail("a question without caption or text");
    (void)std::strlen(caption);
    (void)std::strlen(text);
    return input->ConsumeBool() ? kAnswerYes : kAnswerNo;
}

void NORVIK_CALL traceReport(std::int32_t direction, const std::uint8_t* report20) {
    if (report20 == nullptr) fail("a trace without its report");
    if (direction == NORVIK_TRACE_SENT && report20[1] == kLoginCommand) {
        for (int i = 2; i < 6; ++i)
            if (report20[i] != 0) fail("the trace shows the card-login code");
    }
}

// ---- Calling an export ----

// The sizes of every export's buffers, from the public header.
const std::map<std::string, std::vector<std::size_t>>& bufferSizes() {
    static const auto table = [] {
        std::map<std::string, std::vector<std::size_t>> sizes;
        const auto add = [&sizes](const char* name, const std::string& list) {
            std::vector<std::size_t>& out = sizes[name];
            std::istringstream in(list);
            for (std::string size; std::getline(in, size, ',');) out.push_back(std::stoul(size));
        };
#define NORVIK_EXPORT_BUFFERS(name, sizes) add(#name, sizes);
#include "export_buffers.inc"
#undef NORVIK_EXPORT_BUFFERS
        return sizes;
    }();
    return table;
}

// The buffers and numbers of one call. A buffer of size 0 in the table is
// sized by the number that follows it.
class Arguments {
public:
    explicit Arguments(const std::vector<std::size_t>& sizes) : sizes_(sizes) {}
    bool nullGiven() const { return nullGiven_; }

    template <typename T>
    T make() {
        if constexpr (std::is_same_v<T, NorvikQuestionHandler>) {
            return input->ConsumeIntegral<std::uint8_t>() < 8 ? nullptr : &answerQuestion;
        } else if constexpr (std::is_same_v<T, NorvikTraceHandler>) {
            return input->ConsumeIntegral<std::uint8_t>() < 8 ? nullptr : &traceReport;
        } else if constexpr (std::is_pointer_v<T>) {
            return static_cast<T>(static_cast<void*>(buffer()));
        } else {
            if (sizedBy_) return static_cast<T>(*std::exchange(sizedBy_, std::nullopt));
            return input->ConsumeIntegral<T>();
        }
    }

private:
    std::uint8_t* buffer() {
        if (next_ >= sizes_.size()) fail("an export has more buffers than its declaration");
        std::size_t size = sizes_[next_++];
        if (size == 0) {
            size = input->ConsumeIntegralInRange<std::size_t>(0, kMaxCausedTextSize);
            sizedBy_ = size;
        }
        if (input->ConsumeIntegral<std::uint8_t>() == 0) {
            nullGiven_ = true;
            return nullptr;
        }
        buffers_.push_back(input->ConsumeBytes<std::uint8_t>(size));
        buffers_.back().resize(size);  // exactly this size: a heap block the sanitizer watches
        return buffers_.back().data();
    }

    const std::vector<std::size_t>& sizes_;
    std::size_t next_ = 0;
    std::optional<std::size_t> sizedBy_;
    bool nullGiven_ = false;
    std::vector<std::vector<std::uint8_t>> buffers_;
};

// The handlers stay ours: the library's default question writes to standard error.
void restoreHandlers() {
    SetQuestionHandler(&answerQuestion);
    SetTraceHandler(&traceReport);
}

void checkResult(std::int32_t result, bool nullGiven, std::size_t sentBefore) {
    if (result < kLowestResult || result > kHighestResult) fail("a result outside the documented codes");
    if (nullGiven && (result != kLowestResult || currentEncoder->written.size() != sentBefore))
        fail("a null buffer that did not give -1 at once");
}

template <typename R, typename... A>
std::function<void()> caller(const char* name, R(NORVIK_CALL* fn)(A...)) {
    return [name, fn] {
        const auto sizes = bufferSizes().find(name);
        if (sizes == bufferSizes().end()) fail("an export missing from the buffer table");
        Arguments arguments(sizes->second);
        // Braces evaluate the arguments left to right.
        std::tuple<A...> values{arguments.make<A>()...};
        const std::size_t sentBefore = currentEncoder->written.size();
        if constexpr (std::is_void_v<R>) {
            std::apply(fn, values);
        } else {
            const std::int32_t result = std::apply(fn, values);
            // GetLastCause gives a cause code and takes a null text.
            if (std::string(name) != "GetLastCause") checkResult(result, arguments.nullGiven(), sentBefore);
        }
        restoreHandlers();
    };
}

const std::vector<std::function<void()>>& exports() {
    static const std::vector<std::function<void()>> table{
#define NORVIK_EXPORT(name) caller(#name, &(name)),
#include "exports_table.inc"
#undef NORVIK_EXPORT
    };
    return table;
}

// The cause of the last call: a terminated line that never carries the code.
void checkCause() {
    char text[512];
    std::memset(text, 'x', sizeof text);
    GetLastCause(text, sizeof text);
    if (std::memchr(text, '\0', sizeof text) == nullptr) fail("an unterminated cause text");
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper.find(kTestLoginCode) != std::string::npos) fail("the cause text shows the card-login code");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    input = &provider;
    {
        norvik::test::FakeHidScope scope;
        FakeDevice& device = scope.hid.attach(0);
        currentEncoder = &device;
        setUpEncoder(device);
        setUpLoginCode();
        restoreHandlers();
        const auto& table = exports();
        for (int call = 0; call < kMaxCallsPerInput && provider.remaining_bytes() > 0; ++call) {
            betweenExports(scope.hid, device);
            table[provider.ConsumeIntegralInRange<std::size_t>(0, table.size() - 1)]();
            checkCause();
        }
    }
    input = nullptr;
    currentEncoder = nullptr;
    return 0;
}
