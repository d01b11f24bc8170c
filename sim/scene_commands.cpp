#include "scene_commands.h"

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <map>
#include <sstream>
#include <utility>

namespace norvik::sim {
namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Runs of blanks and tabs count as one gap, and a carriage return at the end of the line is
// dropped with them. There is no quoting, so an argument cannot contain a space. A blank line
// gives an empty vector.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> result;
    for (std::string word; in >> word;) result.push_back(word);
    return result;
}

// Writes byte 0 first and in upper case, the same byte order parseHex4() reads, so a value from a
// reply can be typed back in.
std::string hexText(const Word4& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const std::uint8_t b : bytes) {
        // The high half comes first: 0x3A gives "3", then "A".
        text += digits[b >> 4];
        text += digits[b & 0x0F];
    }
    return text;
}

const std::map<std::string, WristbandKind>& wristbandKinds() {
    static const std::map<std::string, WristbandKind> kinds{
        {"guest", WristbandKind::Guest}, {"fitness", WristbandKind::Fitness}, {"card", WristbandKind::Card}};
    return kinds;
}

// The installation's customer code, as the encoder reports it in its
// identity (bytes 7 and 8, high byte first): new wristbands carry it too.
std::uint16_t customerCode(const EncoderModel& model) {
    return static_cast<std::uint16_t>(model.identity[7] << 8 | model.identity[8]);
}

std::string soundList(const std::vector<std::uint8_t>& sounds) {
    if (sounds.empty()) return "sounds: none";
    std::string line = "sounds:";
    for (const std::uint8_t pattern : sounds) line += " " + std::to_string(pattern);
    return line;
}

// A handler for a command that takes no arguments.
CommandTable::Handler noArgs(std::function<std::string()> action) {
    return [action = std::move(action)](const CommandTable::Args& args) -> std::optional<std::string> {
        // Surplus words are refused before the action runs: "silent now" gives the usage line and
        // changes nothing.
        if (!args.empty()) return std::nullopt;
        return action();
    };
}

void addFaultCommands(CommandTable& table, EncoderModel& model) {
    table.add("silent", "silent", noArgs([&model] {
                  model.silent = true;
                  return std::string("ok: silent, no replies");
              }));
    table.add("answer", "answer", noArgs([&model] {
                  model.silent = false;
                  return std::string("ok: answering");
              }));
    table.add("wrong-echo", "wrong-echo on|off", [&model](const CommandTable::Args& args) -> std::optional<std::string> {
        // Once only the exact words "on" and "off" are left, the next line needs a single
        // comparison.
        if (args.size() != 1 || (args[0] != "on" && args[0] != "off")) return std::nullopt;
        model.wrongEcho = args[0] == "on";
        return "ok: wrong echo " + args[0];
    });
}

void addSocketCommands(CommandTable& table, VirtualHidServer& server) {
    table.add("unplug", "unplug", noArgs([&server] {
                  if (!server.plugged()) return std::string("ok: already unplugged");
                  server.unplug();
                  return std::string("ok: unplugged");
              }));
    table.add("plug", "plug", noArgs([&server] {
                  if (server.plugged()) return std::string("ok: already plugged");
                  std::string error;
                  if (!server.plug(error)) return "error: cannot listen on " + server.socketPath() + ": " + error;
                  return "ok: listening on " + server.socketPath();
              }));
}

void addCardCommands(CommandTable& table, EncoderModel& model) {
    // The code is a secret: neither the confirmation nor an error repeats it.
    table.add("login-code", "login-code XXXXXXXX", [&model](const CommandTable::Args& args) -> std::optional<std::string> {
        if (args.size() != 1) return std::nullopt;
        const std::optional<Word4> code = parseHex4(args[0]);
        if (!code) return std::nullopt;
        model.loginCode = *code;
        return "ok: login code changed";
    });
    table.add("place", "place guest|fitness|card UID8HEX", [&model](const CommandTable::Args& args) -> std::optional<std::string> {
        if (args.size() != 2) return std::nullopt;
        const auto kind = wristbandKinds().find(args[0]);
        const std::optional<Word4> uid = parseHex4(args[1]);
        if (kind == wristbandKinds().end() || !uid) return std::nullopt;
        model.place(Wristband::of(kind->second, *uid, customerCode(model)));
        return "ok: " + args[0] + " " + hexText(*uid) + " on the antenna";
    });
    table.add("remove", "remove", noArgs([&model] {
                  model.removeCard();
                  return std::string("ok: antenna empty");
              }));
}

void addEncoderCommands(CommandTable& table, EncoderModel& model) {
    table.add("sounds", "sounds", noArgs([&model] { return soundList(model.sounds); }));
    table.add("clock-offset", "clock-offset SECONDS", [&model](const CommandTable::Args& args) -> std::optional<std::string> {
        if (args.size() != 1) return std::nullopt;
        const std::optional<std::int64_t> seconds = parseInteger(args[0]);
        if (!seconds) return std::nullopt;
        model.clockOffsetSeconds = *seconds;
        return "ok: clock offset " + std::to_string(*seconds) + " s";
    });
}

}  // namespace

std::optional<Word4> parseHex4(const std::string& text) {
    Word4 bytes{};
    if (text.size() != 2 * bytes.size()) return std::nullopt;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = hexDigit(text[2 * i]);
        const int low = hexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return bytes;
}

std::optional<std::int64_t> parseInteger(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old error left there
    // would make a good number fail.
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // The three tests catch overflow, a text with no digits, and leftovers such as the "x" of
    // "12x". With base 10, "010" is ten and "0x10" is refused.
    if (errno != 0 || end == text.c_str() || *end != '\0') return std::nullopt;
    return static_cast<std::int64_t>(value);
}

// Duplicates are not checked. run() stops at the first match, so a second command of the same name
// would be listed in the help but not reached.
void CommandTable::add(std::string name, std::string usage, Handler handler) {
    commands_.push_back({std::move(name), std::move(usage), std::move(handler)});
}

std::string CommandTable::run(const std::string& line) const {
    const std::vector<std::string> input = words(line);
    if (input.empty()) return "";
    for (const Command& command : commands_) {
        if (command.name != input[0]) continue;
        try {
            const std::optional<std::string> reply = command.handler(Args(input.begin() + 1, input.end()));
            return reply ? *reply : "error: usage: " + command.usage;
        } catch (const std::exception& failure) {
            return std::string("error: ") + failure.what();
        }
    }
    return helpLine();
}

std::string CommandTable::helpLine() const {
    std::string line = "commands:";
    const char* separator = " ";
    for (const Command& command : commands_) {
        line += separator + command.usage;
        separator = "; ";
    }
    return line;
}

void addSceneCommands(CommandTable& table, EncoderModel& model, VirtualHidServer& server) {
    addFaultCommands(table, model);
    addSocketCommands(table, server);
    addCardCommands(table, model);
    addEncoderCommands(table, model);
}

}  // namespace norvik::sim
