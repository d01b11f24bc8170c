// Argument texts checked against a job's parameters and put in canonical
// form, before anything is sent to the encoder.
#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "norvik/desk/arguments.h"
#include "norvik/desk/channels.h"
#include "norvik/desk/results.h"
#include "norvik/desk/shown_text.h"

namespace norvik::desk {
namespace {

// Counted in bytes: a text of 40 bytes is quoted whole, one of 41 is cut to 40 and marked with
// "...".
constexpr std::size_t kShownInputLength = 40;
constexpr int kMaxByte = 255;

// The argument as the message quotes it: cut short, as typed, controls escaped.
std::string quoted(const std::string& text) { return "\"" + shownText(text, kShownInputLength) + "\""; }

// True for an empty text, so callers test the length themselves. The cast to unsigned char is
// needed because the ctype functions are undefined for negative values, which a plain char can
// hold.
bool allOf(const std::string& text, int (*test)(int)) {
    return std::all_of(text.begin(), text.end(), [test](char c) { return test(static_cast<unsigned char>(c)) != 0; });
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Needs at least one character after the prefix: "0x1F" gives "1F", while a bare "0x" stays as it
// is and then fails the digit test on its x.
std::string withoutHexPrefix(const std::string& text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return text.substr(2);
    return text;
}

// 1..maxDigits hex digits, filled up on the left to `width`.
std::optional<std::string> hexField(const std::string& text, std::size_t minDigits, std::size_t maxDigits,
                                    std::size_t width) {
    // The length test must come before the padding: width - text.size() is unsigned and would wrap
    // for a text longer than the field, so maxDigits must not exceed width. With limits 1 to 4 and
    // width 4, "1a0" becomes "01A0".
    if (text.size() < minDigits || text.size() > maxDigits || !allOf(text, isxdigit)) return std::nullopt;
    return std::string(width - text.size(), '0') + upper(text);
}

std::optional<int> smallNumber(const std::string& text) {
    const std::string hex = withoutHexPrefix(text);
    // A changed length is the sign that a prefix was removed, and it picks the base: "10" is 10,
    // "0x10" is 16.
    const bool isHex = hex.size() != text.size();
    // At most three digits get through, so stoi can neither overflow nor throw. The range is
    // tested afterwards: "0x0FF" is 255 and passes, "0x100" is 256 and is refused. A sign is not a
    // digit, so "-1" fails here.
    if (hex.empty() || hex.size() > 3 || !allOf(hex, isHex ? isxdigit : isdigit)) return std::nullopt;
    const int value = std::stoi(hex, nullptr, isHex ? 16 : 10);
    if (value > kMaxByte) return std::nullopt;
    return value;
}

// Names are compared exactly, case included, before the text is tried as a number. `hexNumber`
// decides how bare digits read: "80" is 128 when it is true and 80 when it is false; "0x80" is 128
// either way.
std::optional<int> namedValue(const std::vector<Named>& names, const std::string& text, bool hexNumber) {
    for (const Named& entry : names)
        if (text == entry.name) return entry.value;
    if (hexNumber) {
        const auto digits = hexField(withoutHexPrefix(text), 1, 2, 2);
        if (!digits) return std::nullopt;
        return std::stoi(*digits, nullptr, 16);
    }
    return smallNumber(text);
}

std::string nameList(const std::vector<Named>& names) {
    std::string list;
    for (const Named& entry : names) list += (list.empty() ? "" : ", ") + std::string(entry.name);
    return list;
}

// The canonical value of one argument, or the sentence that says what is wrong.
struct Checked {
    // An empty `problem` is what marks success; on failure the value is null.
    Json value;
    std::string problem;
};

// The problem sentences are written to follow "bad <name> <value>: " in the message
// parseArguments() builds. Hex kinds, digits, passwords and paths come back as JSON strings; Byte,
// Channel and HandType come back as JSON numbers, which a job's runner has to expect.
Checked checkText(Kind kind, const std::string& text) {
    const auto hexValue = [](const std::optional<std::string>& value, const char* want) {
        return value ? Checked{*value, ""} : Checked{nullptr, want};
    };
    switch (kind) {
        case Kind::Wristband:
            // The text goes in without stripping a prefix, so "0x1F" is refused for its x. The
            // 16-bit kinds below do accept the prefix.
            return hexValue(hexField(text, 1, 8, 8), "give 1 to 8 hexadecimal digits");
        case Kind::Word16:
        case Kind::Address16:
            return hexValue(hexField(withoutHexPrefix(text), 1, 4, 4), "give 1 to 4 hexadecimal digits");
        case Kind::FlashData:
            return hexValue(hexField(text, 8, 8, 8), "give exactly 8 hexadecimal digits (4 bytes)");
        case Kind::Em4100:
            return hexValue(hexField(text, 10, 10, 10), "give exactly 10 hexadecimal digits");
        case Kind::CheckoutText:
            return hexValue(hexField(text, 52, 52, 52), "give the 52 hexadecimal digits of a checkout text");
        case Kind::Digits4:
            if (text.empty() || text.size() > 4 || !allOf(text, isdigit)) return {nullptr, "give 1 to 4 decimal digits"};
            // Padded in decimal to a fixed four characters: "7" becomes "0007".
            return {std::string(4 - text.size(), '0') + text, ""};
        case Kind::Byte: {
            const auto value = smallNumber(text);
            return value ? Checked{*value, ""} : Checked{nullptr, "give a number from 0 to 255"};
        }
        case Kind::Channel: {
            const auto value = namedValue(kChannels, text, false);
            return value ? Checked{*value, ""}
                         : Checked{nullptr, "give one of " + nameList(kChannels) + ", or a number from 0 to 255"};
        }
        case Kind::HandType: {
            const auto value = namedValue(kHandTypes, text, true);
            return value ? Checked{*value, ""}
                         : Checked{nullptr, "give one of " + nameList(kHandTypes) + ", or a hex byte"};
        }
        case Kind::Password:
            // A blank counts as printable and is kept; the text is passed on unchanged, with no
            // trimming or change of case.
            if (text.size() != 4 || !allOf(text, isprint)) return {nullptr, "give exactly 4 printable characters"};
            return {text, ""};
        case Kind::Path:
            // Whether the file exists or can be written is not tested here.
            if (text.empty()) return {nullptr, "give a file name"};
            return {text, ""};
        case Kind::Flag:
            // checkArgument() settles flags before it calls this function, so a flag does not get
            // this far from there.
            return {nullptr, "a flag takes no value"};
    }
    return {nullptr, "not understood"};
}

// Kinds written in hex digits: a JSON number would be read in decimal
// (255 -> "00000255"), so they are taken as text only.
bool isHexKind(Kind kind) {
    switch (kind) {
        case Kind::Wristband:
        case Kind::Word16:
        case Kind::Address16:
        case Kind::FlashData:
        case Kind::Em4100:
        case Kind::CheckoutText:
        case Kind::HandType:
            return true;
        default:
            return false;
    }
}

// The form a hex kind is written in, for the message that refuses a number.
std::string hexForm(Kind kind) {
    // Covers the same kinds as isHexKind(); a kind added there needs its wording here, or the
    // refusal would ask for plain "text".
    switch (kind) {
        case Kind::Wristband: return "8 hexadecimal digits, e.g. \"00A1C30D\"";
        case Kind::Word16:
        case Kind::Address16: return "1 to 4 hexadecimal digits, e.g. \"01A0\"";
        case Kind::FlashData: return "8 hexadecimal digits";
        case Kind::Em4100: return "10 hexadecimal digits";
        case Kind::CheckoutText: return "the 52 hexadecimal digits of a checkout text";
        case Kind::HandType: return "a hand type name or a hex byte, e.g. \"service-card\" or \"80\"";
        default: return "text";
    }
}

Checked checkArgument(const Param& param, const Json& given) {
    // Flags come first because they take a JSON boolean, which the tests below would turn away as
    // not being text.
    if (param.kind == Kind::Flag) {
        if (given.is_boolean()) return {given.get<bool>(), ""};
        return {nullptr, "a flag is true or false"};
    }
    if (given.is_number() && isHexKind(param.kind))
        return {nullptr, "give " + hexForm(param.kind) + " as a string; a number is not read as hex"};
    // A non-negative whole number from parsed JSON goes through the same checks as typed text: 7
    // for a four-digit kind becomes "7" and then "0007". Negative numbers and fractions are not
    // unsigned, so they fall through to the refusal.
    if (given.is_number_unsigned()) return checkText(param.kind, std::to_string(given.get<std::uint64_t>()));
    if (!given.is_string()) return {nullptr, "give it as text"};
    return checkText(param.kind, given.get<std::string>());
}

std::string shownValue(const Json& given) {
    return given.is_string() ? quoted(given.get<std::string>()) : given.dump();
}

}  // namespace

// Unknown keys are looked for before the parameters are checked, so a misspelt name is reported as
// unknown rather than as a missing argument. The first problem found ends the check.
Parsed parseArguments(const Job& job, const Json& given) {
    const auto bad = [&job](const std::string& message) {
        return Parsed{std::nullopt, failureFor(job.name, Outcome::BadArgument, message + "; nothing was sent")};
    };
    // Null stands for no arguments at all, and the job then runs if it requires none.
    if (!given.is_null() && !given.is_object()) return bad("the arguments must be an object");
    Args args = Json::object();
    for (auto item = given.begin(); given.is_object() && item != given.end(); ++item) {
        const bool known = std::any_of(job.params.begin(), job.params.end(),
                                       [&item](const Param& p) { return p.name == item.key(); });
        if (!known) return bad("unknown argument " + quoted(item.key()) + " for " + job.name);
    }
    for (const Param& param : job.params) {
        // A key whose value is null is treated as if it had not been given.
        const bool present = given.is_object() && given.contains(param.name) && !given.at(param.name).is_null();
        if (!present) {
            if (param.required) return bad("missing " + param.name);
            // An omitted flag is filled in as false, so a runner can read it directly. Other
            // omitted optional parameters get no key in args, so a runner must test for them.
            if (param.kind == Kind::Flag) args[param.name] = false;
            continue;
        }
        const Json& value = given.at(param.name);
        const Checked checked = checkArgument(param, value);
        if (!checked.problem.empty()) return bad("bad " + param.name + " " + shownValue(value) + ": " + checked.problem);
        args[param.name] = checked.value;
    }
    return Parsed{std::move(args), Json()};
}

}  // namespace norvik::desk
