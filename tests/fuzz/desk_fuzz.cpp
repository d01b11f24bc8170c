// The desk layer's argument check, parseArguments(), for every job: given
// any JSON text, or an object whose values for the job's own parameters the
// fuzzer makes up (texts of any bytes, numbers, flags, null, arrays).
//
// Checked besides memory and undefined behaviour: accepted arguments are the
// job's own, every required one is there, and each value is in the
// canonical form job.h promises for its kind; a refusal is the
// "bad-argument" result object (-1, nothing sent), whose JSON can be written.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "norvik/desk/arguments.h"
#include "norvik/desk/job.h"
#include "norvik/desk/job_table.h"

namespace {

using norvik::desk::Json;
using norvik::desk::Kind;
using norvik::desk::Param;

constexpr int kMaxByte = 255;

void fail(const char* what, const Json& given) {
    std::fprintf(stderr, "desk fuzz: %s for %s\n", what,
                 given.dump(-1, ' ', true, Json::error_handler_t::replace).c_str());
    std::abort();
}

bool hexText(const Json& value, std::size_t digits) {
    if (!value.is_string()) return false;
    const std::string text = value.get<std::string>();
    return text.size() == digits && std::all_of(text.begin(), text.end(), [](char c) {
               return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F');
           });
}

bool canonical(Kind kind, const Json& value) {
    switch (kind) {
        case Kind::Wristband:
        case Kind::FlashData:
            return hexText(value, 8);
        case Kind::Word16:
        case Kind::Address16:
            return hexText(value, 4);
        case Kind::Em4100:
            return hexText(value, 10);
        case Kind::CheckoutText:
            return hexText(value, 52);
        case Kind::Digits4: {
            const std::string text = value.is_string() ? value.get<std::string>() : "";
            return text.size() == 4 && std::all_of(text.begin(), text.end(), [](char c) {
                       return std::isdigit(static_cast<unsigned char>(c));
                   });
        }
        case Kind::Byte:
        case Kind::Channel:
        case Kind::HandType:
            return value.is_number_integer() && value.get<int>() >= 0 && value.get<int>() <= kMaxByte;
        case Kind::Password: {
            const std::string text = value.is_string() ? value.get<std::string>() : "";
            return text.size() == 4 && std::all_of(text.begin(), text.end(), [](char c) {
                       return std::isprint(static_cast<unsigned char>(c));
                   });
        }
        case Kind::Flag:
            return value.is_boolean();
        case Kind::Path:
            return value.is_string() && !value.get<std::string>().empty();
    }
    return false;
}

// A value as a program might pass one: mostly text, of any bytes as a
// command line gives them (JSON text from a page is valid UTF-8).
Json madeUpValue(FuzzedDataProvider& input) {
    switch (input.ConsumeIntegralInRange(0, 7)) {
        case 0:
            return input.ConsumeIntegral<std::uint64_t>();
        case 1:
            return input.ConsumeIntegral<std::int64_t>();
        case 2:
            return input.ConsumeBool();
        case 3:
            return nullptr;
        case 4:
            return Json::array({input.ConsumeIntegral<int>()});
        default:
            return input.ConsumeRandomLengthString(64);
    }
}

// A job's made-up arguments, now and then with one the job does not have.
Json madeUpArguments(FuzzedDataProvider& input, const norvik::desk::Job& job) {
    Json given = Json::object();
    for (const Param& param : job.params)
        if (input.ConsumeBool()) given[param.name] = madeUpValue(input);
    if (input.ConsumeIntegral<std::uint8_t>() < 16) given[input.ConsumeRandomLengthString(16)] = madeUpValue(input);
    return given;
}

void checkAccepted(const norvik::desk::Job& job, const Json& given, const Json& args) {
    if (!args.is_object()) fail("accepted arguments that are no object", given);
    for (const auto& item : args.items()) {
        const auto param = std::find_if(job.params.begin(), job.params.end(),
                                        [&item](const Param& p) { return p.name == item.key(); });
        if (param == job.params.end()) fail("an accepted argument the job does not have", given);
        if (!canonical(param->kind, item.value())) fail("an accepted argument not in canonical form", given);
    }
    for (const Param& param : job.params)
        if (param.required && !args.contains(param.name)) fail("a required argument missing", given);
}

void checkRefused(const Json& given, const Json& error) {
    const std::string message = error.value("message", std::string());
    const bool shaped = error.value("result", 0) == -1 && error.value("ok", true) == false &&
                        error.value("outcome", std::string()) == "bad-argument" &&
                        message.size() > 18 && message.rfind("; nothing was sent") == message.size() - 18;
    if (!shaped) fail("a refusal that is not the bad-argument result", given);
    (void)error.dump();  // throws on text that is not UTF-8
}

}  // namespace

// An input whose first line names a job gives that job the JSON text of the
// rest ("locker set\n{\"locker\": \"17\"}"); any other input chooses a job
// and makes up its arguments.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = text.find('\n');
    const norvik::desk::Job* job = newline == std::string::npos ? nullptr : norvik::desk::findJob(text.substr(0, newline));
    Json given;
    if (job != nullptr) {
        given = Json::parse(text.substr(newline + 1), nullptr, false);
    } else {
        FuzzedDataProvider input(data, size);
        const auto& jobs = norvik::desk::jobs();
        job = &jobs[input.ConsumeIntegralInRange<std::size_t>(0, jobs.size() - 1)];
        given = madeUpArguments(input, *job);
    }
    const norvik::desk::Parsed parsed = norvik::desk::parseArguments(*job, given);
    if (parsed.args) {
        checkAccepted(*job, given, *parsed.args);
    } else {
        checkRefused(given, parsed.error);
    }
    return 0;
}
