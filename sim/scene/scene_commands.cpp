/*
 * Turns one line of text into a change of the simulated encoder, its wristband or its server, and
 * into a one-line answer. addSceneCommands fills a CommandTable with handlers that hold references
 * to the model and the server, so both must live as long as the table is run. CommandTable::run
 * splits the line, finds the handler by the first word and hands it the rest. A handler returns
 * its answer, or std::nullopt for arguments it cannot use, which run turns into the command's
 * usage text. Arguments are checked before anything is changed, so a refused line leaves the scene
 * as it was.
 */
#include "scene_commands.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <map>
#include <sstream>
#include <utility>

#include "hex.h"

namespace norvik::sim {
namespace {

constexpr std::int64_t kMaxReplyDelayMs = 60000;
// The encoder's clock counts 32-bit seconds: an offset of this size either
// way reaches every value it can show from any host time.
constexpr std::int64_t kMaxClockOffsetSeconds = 0xFFFFFFFF;
// Has to fit an int, to which the miss command casts the count.
constexpr std::int64_t kMaxMisses = 1000000;

// A word of the input as an answer may show it: printable ASCII only (a
// terminal must not act on what was typed) and cut short.
std::string shownWord(const std::string& word) {
    constexpr std::size_t kMaxShown = 32;
    std::string shown;
    for (const char c : word.substr(0, kMaxShown)) shown += c >= 0x20 && c < 0x7F ? c : '?';
    // 32 characters are shown whole; 33 give the first 32 and "...".
    return word.size() > kMaxShown ? shown + "..." : shown;
}

// Runs of white space count as one separator, so no word is empty and a blank line gives no words.
// There is no quoting: an argument cannot contain a space.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> result;
    for (std::string word; in >> word;) result.push_back(word);
    return result;
}

std::string hexText(const Word4& bytes) { return hex::text(bytes.data(), bytes.size()); }

// "place card UID" is short for "place service-card UID".
constexpr const char* kServiceCardAlias = "card";

// Read both ways: place looks up a kind by its name, describe a name by its kind.
const std::map<std::string, WristbandKind>& wristbandKinds() {
    static const std::map<std::string, WristbandKind> kinds{
        {"guest", WristbandKind::Guest},
        {"fitness", WristbandKind::Fitness},
        {"issue-card", WristbandKind::IssueCard},
        {"clear-card", WristbandKind::ClearCard},
        {"replacement-card", WristbandKind::ReplacementCard},
        {"service-card", WristbandKind::ServiceCard},
        {kServiceCardAlias, WristbandKind::ServiceCard},
        {"manager-card", WristbandKind::ManagerCard},
        {"setting-card", WristbandKind::SettingCard},
    };
    return kinds;
}

// The 4-byte records of the wristband that a command sets as 8 hex digits.
struct RecordField {
    const char* name;
    // A pointer to member, so that one handler and one loop in describe can reach whichever record
    // a row names.
    Word4 Wristband::*field;
};
// Each row becomes a command in addRecordCommands and an entry in the answer to show, in this
// order.
constexpr RecordField kRecordFields[] = {
    {"hand-id", &Wristband::handId},         {"hand-type", &Wristband::handType},
    {"password", &Wristband::password},      {"fitness-locker", &Wristband::fitnessLocker},
    {"locker-code", &Wristband::lockerCode}, {"key", &Wristband::key},
    {"trace", &Wristband::trace},
};

// Blocks with a name of their own.
struct NamedBlock {
    const char* name;
    std::uint8_t block;
};
// These names are shortcuts for "block N": both write the same entry of the wristband's blocks,
// and show lists it by its number.
constexpr NamedBlock kNamedBlocks[] = {
    {"locker", kLockerBlock}, {"vip-room", kVipRoomBlock}, {"validity", kValidityBlock}, {"proxy", kProxyBlock}};

std::string describe(const Wristband& band) {
    std::string kind = "card";
    // The service card has two names, and the alias is passed over so that the full one is shown.
    // "card" stays only for a kind that the map does not name.
    for (const auto& [name, value] : wristbandKinds())
        if (value == band.kind && name != kServiceCardAlias) kind = name;
    std::string line = "card: " + kind + " " + hexText(band.uid) + (band.issued ? " issued" : " not issued");
    for (const RecordField& record : kRecordFields) line += std::string(", ") + record.name + " " + hexText(band.*record.field);
    for (const auto& [number, data] : band.blocks) line += ", block " + std::to_string(number) + " " + hexText(data);
    return line;
}

// Takes two digits per byte. Refusing an odd length also keeps text[i + 1] inside the text. Empty
// text gives an empty vector, not std::nullopt, so callers must check the size.
std::optional<std::vector<std::uint8_t>> parseHexBytes(const std::string& text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int value = hex::byteValue(text[i], text[i + 1]);
        if (value < 0) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

// Adds up the totals per pattern, because model.sounds may hold fewer requests than came in.
std::uint64_t soundCount(const EncoderModel& model) {
    std::uint64_t count = 0;
    for (const auto& [pattern, total] : model.soundTotals) count += total;
    return count;
}

// The kept sound requests, oldest first, and how many came in all when
// older ones are no longer kept.
std::string soundList(const EncoderModel& model) {
    if (model.sounds.empty()) return "sounds: none";
    std::string line = "sounds:";
    const std::uint64_t count = soundCount(model);
    // With patterns 1 and 3 kept out of 5 requests, the answer is "sounds: last 2 of 5: 1 3".
    if (count > model.sounds.size())
        line += " last " + std::to_string(model.sounds.size()) + " of " + std::to_string(count) + ":";
    for (const std::uint8_t pattern : model.sounds) line += " " + std::to_string(pattern);
    return line;
}

// A total of 3 for pattern 1 followed by a total of 1 for pattern 4 gives "sound totals: 1 x3, 4
// x1".
std::string soundTotals(const EncoderModel& model) {
    if (model.soundTotals.empty()) return "sound totals: none";
    std::string line = "sound totals:";
    const char* separator = " ";
    for (const auto& [pattern, total] : model.soundTotals) {
        line += separator + std::to_string(pattern) + " x" + std::to_string(total);
        separator = ", ";
    }
    return line;
}

// A handler for a command that takes no arguments.
CommandTable::Handler noArgs(std::function<std::string()> action) {
    return [action = std::move(action)](const CommandTable::Args& args) -> std::optional<std::string> {
        // A stray word is refused before the action runs: "remove now" gets the usage text and the
        // wristband stays.
        if (!args.empty()) return std::nullopt;
        return action();
    };
}

// silent and answer write the same flag, so repeating either one changes nothing more.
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
        if (args.size() != 1 || (args[0] != "on" && args[0] != "off")) return std::nullopt;
        model.wrongEcho = args[0] == "on";
        return "ok: wrong echo " + args[0];
    });
}

void addSocketCommands(CommandTable& table, VirtualHidServer& server) {
    table.add("unplug", "unplug", noArgs([&server] {
                  // Asking for the state the server is already in counts as success, and the
                  // server is not called again. plug does the same.
                  if (!server.plugged()) return std::string("ok: already unplugged");
                  server.unplug();
                  return std::string("ok: unplugged");
              }));
    table.add("plug", "plug", noArgs([&server] {
                  if (server.plugged()) return std::string("ok: already plugged");
                  std::string error;
                  // The failure is returned as an answer of its own; std::nullopt would give the
                  // usage text, though the arguments were fine.
                  if (!server.plug(error)) return "error: cannot listen on " + server.address() + ": " + error;
                  return "ok: listening on " + server.address();
              }));
    table.add("delay", "delay MS", [&server](const CommandTable::Args& args) -> std::optional<std::string> {
        const std::optional<std::int64_t> ms = args.size() == 1 ? parseInteger(args[0]) : std::nullopt;
        // 0 and 60000 are accepted; -1, 60001, a missing number and a second argument all end in
        // the usage text.
        if (!ms || *ms < 0 || *ms > kMaxReplyDelayMs) return std::nullopt;
        server.setReplyDelay(std::chrono::milliseconds(*ms));
        // The number is echoed as typed, which is harmless to a terminal because parseInteger let
        // through just a sign and digits: "delay 007" answers "replies 007 ms late".
        return *ms == 0 ? std::string("ok: replies at once") : "ok: replies " + args[0] + " ms late";
    });
}

void addCardCommands(CommandTable& table, EncoderModel& model) {
    // The code is a secret: neither the confirmation nor an error repeats it.
    table.add("login-code", "login-code XXXXXXXX", [&model](const CommandTable::Args& args) -> std::optional<std::string> {
        if (args.size() != 1) return std::nullopt;
        const std::optional<Word4> code = parseHex4(args[0]);
        if (!code) return std::nullopt;
        // Replaces the code the model holds, or fills in a missing one; no command in this table
        // empties it again.
        model.loginCode = *code;
        return "ok: login code changed";
    });
    // This only adds a line to the help. "place card" works because wristbandKinds has an entry
    // for the alias; run does not look at aliases.
    table.alias(kServiceCardAlias, "service-card (place)");
    table.add("place", "place guest|fitness|issue-card|clear-card|replacement-card|service-card|manager-card|setting-card UID8HEX", [&model](const CommandTable::Args& args) -> std::optional<std::string> {
        if (args.size() != 2) return std::nullopt;
        const auto kind = wristbandKinds().find(args[0]);
        const std::optional<Word4> uid = parseHex4(args[1]);
        if (kind == wristbandKinds().end() || !uid) return std::nullopt;
        // The customer code is asked for at each place command, not once when the table is filled.
        model.place(Wristband::of(kind->second, *uid, model.customerCode()));
        return "ok: " + args[0] + " " + hexText(*uid) + " on the antenna";
    });
    table.add("remove", "remove", noArgs([&model] {
                  model.removeCard();
                  return std::string("ok: antenna empty");
              }));
}

// Commands that change the wristband on the antenna; an error when none lies there.
CommandTable::Handler onCard(EncoderModel& model, std::function<std::optional<std::string>(Wristband&, const CommandTable::Args&)> change) {
    return [&model, change = std::move(change)](const CommandTable::Args& args) -> std::optional<std::string> {
        // Tested at each call, since wristbands come and go between commands, and before the
        // arguments: on an empty antenna even a malformed value gets this error. The reference
        // passed to change is meant for that call alone.
        if (!model.card) return std::string("error: no wristband on the antenna");
        return change(*model.card, args);
    };
}

// Adds the block if the wristband has no entry for it yet, and overwrites it otherwise.
void setBlock(Wristband& band, std::uint8_t block, const Word4& data) { band.blocks[block] = data; }

void addRecordCommands(CommandTable& table, EncoderModel& model) {
    for (const RecordField& record : kRecordFields) {
        // The lambda captures the row by value, so it does not depend on the loop variable; the
        // row's name points to a string literal.
        table.add(record.name, std::string(record.name) + " HEX8",
                  onCard(model, [record](Wristband& band, const CommandTable::Args& args) -> std::optional<std::string> {
                      const std::optional<Word4> value = args.size() == 1 ? parseHex4(args[0]) : std::nullopt;
                      if (!value) return std::nullopt;
                      band.*record.field = *value;
                      // The answer is made from the parsed bytes, not from the typed text.
                      return std::string("ok: ") + record.name + " " + hexText(*value);
                  }));
    }
    for (const NamedBlock& named : kNamedBlocks) {
        table.add(named.name, std::string(named.name) + " HEX8",
                  onCard(model, [named](Wristband& band, const CommandTable::Args& args) -> std::optional<std::string> {
                      const std::optional<Word4> value = args.size() == 1 ? parseHex4(args[0]) : std::nullopt;
                      if (!value) return std::nullopt;
                      setBlock(band, named.block, *value);
                      return std::string("ok: ") + named.name + " " + hexText(*value);
                  }));
    }
    table.add("block", "block N HEX8",
              onCard(model, [](Wristband& band, const CommandTable::Args& args) -> std::optional<std::string> {
                  if (args.size() != 2) return std::nullopt;
                  const std::optional<std::int64_t> number = parseInteger(args[0]);
                  const std::optional<Word4> value = parseHex4(args[1]);
                  // The range has to be checked before the cast below, which would turn 256 into
                  // block 0. The number is decimal: "010" is block 10, and "0x10" is refused.
                  if (!number || *number < 0 || *number > 255 || !value) return std::nullopt;
                  setBlock(band, static_cast<std::uint8_t>(*number), *value);
                  return "ok: block " + args[0] + " " + hexText(*value);
              }));
    table.add("em4100", "em4100 HEX10",
              onCard(model, [](Wristband& band, const CommandTable::Args& args) -> std::optional<std::string> {
                  const auto bytes = args.size() == 1 ? parseHexBytes(args[0]) : std::nullopt;
                  // The length must match exactly: std::copy writes as many bytes as it is given,
                  // so more would run past the array and fewer would leave old bytes at its end.
                  if (!bytes || bytes->size() != band.em4100.size()) return std::nullopt;
                  std::copy(bytes->begin(), bytes->end(), band.em4100.begin());
                  return "ok: em4100 " + args[0];
              }));
    // Uses noArgs instead of onCard, because an empty antenna is a normal answer here and not an
    // error.
    table.add("show", "show", noArgs([&model] {
                  return model.card ? describe(*model.card) : std::string("card: none");
              }));
}

void addEncoderCommands(CommandTable& table, EncoderModel& model) {
    table.add("refuse", "refuse HEX2 STATUS|off",
              [&model](const CommandTable::Args& args) -> std::optional<std::string> {
                  const auto code = args.size() == 2 ? parseHexBytes(args[0]) : std::nullopt;
                  // Exactly one byte, that is two digits; the size check also covers the empty
                  // vector, on which front() would be undefined.
                  if (!code || code->size() != 1) return std::nullopt;
                  if (args[1] == "off") {
                      // Erasing a code that has no entry does nothing, so "off" is accepted at any
                      // time.
                      model.refusals.erase(code->front());
                      return "ok: command " + args[0] + " answered again";
                  }
                  const std::optional<std::int64_t> status = parseInteger(args[1]);
                  if (!status || *status < 0 || *status > 255) return std::nullopt;
                  // Status 0 is stored like the others; it takes "off" to remove the entry. A
                  // second refuse for the same code replaces the status.
                  model.refusals[code->front()] = static_cast<std::uint8_t>(*status);
                  return "ok: command " + args[0] + " refused with status " + args[1];
              });
    table.add("miss", "miss HEX2 [N]", [&model](const CommandTable::Args& args) -> std::optional<std::string> {
        const auto code = !args.empty() && args.size() <= 2 ? parseHexBytes(args[0]) : std::nullopt;
        if (!code || code->size() != 1) return std::nullopt;
        // Without N one command is missed. An N that is no number ends in the same error as one
        // out of range.
        const std::optional<std::int64_t> count = args.size() == 2 ? parseInteger(args[1]) : std::int64_t{1};
        if (!count || *count < 0 || *count > kMaxMisses)
            return "error: give 0 to " + std::to_string(kMaxMisses) + " commands to leave unanswered";
        if (*count == 0) {
            model.misses.erase(code->front());
            return "ok: command " + args[0] + " answered again";
        }
        // Sets the count and does not add to it: "miss 3A 3" followed at once by "miss 3A 2"
        // leaves 2.
        model.misses[code->front()] = static_cast<int>(*count);
        if (*count == 1) return "ok: the next command " + args[0] + " goes unanswered";
        return "ok: the next " + std::to_string(*count) + " commands " + args[0] + " go unanswered";
    });
    table.add("sounds", "sounds", noArgs([&model] { return soundList(model); }));
    table.add("sound-totals", "sound-totals", noArgs([&model] { return soundTotals(model); }));
    table.add("clock-offset", "clock-offset SECONDS", [&model](const CommandTable::Args& args) -> std::optional<std::string> {
        if (args.size() != 1) return std::nullopt;
        const std::optional<std::int64_t> seconds = parseInteger(args[0]);
        if (!seconds) return std::nullopt;
        // A number out of range gets an error that names the limits, while text that is no number
        // gets the usage text. Both limits themselves are accepted.
        if (*seconds > kMaxClockOffsetSeconds || *seconds < -kMaxClockOffsetSeconds)
            return "error: clock offset out of range; give -" + std::to_string(kMaxClockOffsetSeconds) + " to " +
                   std::to_string(kMaxClockOffsetSeconds) + " seconds";
        model.clockOffsetSeconds = *seconds;
        return "ok: clock offset " + std::to_string(*seconds) + " s";
    });
}

}  // namespace

// Needs exactly as many digits as fill the word, leading zeros included: "00A1C30D" gives the
// bytes 00, A1, C3, 0D in that order, while "A1C30D" is one byte short and refused.
std::optional<Word4> parseHex4(const std::string& text) {
    const std::optional<std::vector<std::uint8_t>> bytes = parseHexBytes(text);
    Word4 word{};
    if (!bytes || bytes->size() != word.size()) return std::nullopt;
    std::copy(bytes->begin(), bytes->end(), word.begin());
    return word;
}

std::optional<std::int64_t> parseInteger(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would make a good number look bad.
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // Overflow shows in errno, text without digits in end not having moved, and trailing
    // characters, as in "12x", in end stopping early. A sign is accepted, so callers check the
    // range themselves.
    if (errno != 0 || end == text.c_str() || *end != '\0') return std::nullopt;
    return static_cast<std::int64_t>(value);
}

// Names are not checked for duplicates: run stops at the first match, so a later command of the
// same name would be listed in the help but not reached. "?" and "help" are taken before the table
// is searched.
void CommandTable::add(std::string name, std::string usage, Handler handler) {
    commands_.push_back({std::move(name), std::move(usage), std::move(handler)});
}

std::string CommandTable::run(const std::string& line) const {
    const std::vector<std::string> input = words(line);
    // A blank line gets an empty answer, which the line reader does not pass on.
    if (input.empty()) return "";
    if (input[0] == "?" || input[0] == "help") return helpLine();
    for (const Command& command : commands_) {
        if (command.name != input[0]) continue;
        // An exception from a handler becomes an error answer, so that one failed command does not
        // end the caller's loop.
        try {
            const std::optional<std::string> reply = command.handler(Args(input.begin() + 1, input.end()));
            return reply ? *reply : "error: usage: " + command.usage;
        } catch (const std::exception& failure) {
            return std::string("error: ") + failure.what();
        }
    }
    return "error: unknown command \"" + shownWord(input[0]) + "\"; ? lists the commands";
}

void CommandTable::alias(std::string name, std::string meaning) {
    aliases_.emplace_back(std::move(name), std::move(meaning));
}

std::string CommandTable::helpLine() const {
    std::string line = "commands:";
    const char* separator = " ";
    for (const Command& command : commands_) {
        line += separator + command.usage;
        separator = "; ";
    }
    line += "; ? or help: this list";
    // The heading serves as the separator before the first alias, so it does not appear when there
    // are none.
    separator = "; aliases: ";
    for (const auto& [name, meaning] : aliases_) {
        line += separator + name + " = " + meaning;
        separator = ", ";
    }
    return line;
}

// The order of these calls is the order of the commands in the help.
void addSceneCommands(CommandTable& table, EncoderModel& model, VirtualHidServer& server) {
    addFaultCommands(table, model);
    addSocketCommands(table, server);
    addCardCommands(table, model);
    addRecordCommands(table, model);
    addEncoderCommands(table, model);
}

}  // namespace norvik::sim
