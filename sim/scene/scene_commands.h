// The simulator's line commands: each changes the scene around the encoder
// (what lies on the antenna, faults, the socket) and answers with exactly one
// line, so a driving program can read one line per command it writes.
//
// A new command is one add() call; the scene commands below show the form.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "encoder_model.h"
#include "virtual_hid_server.h"

namespace norvik::sim {

class CommandTable {
public:
    using Args = std::vector<std::string>;  // the words after the command name
    // The reply line, or std::nullopt when the arguments do not fit the usage.
    using Handler = std::function<std::optional<std::string>(const Args& args)>;

    // `usage` is the command with its arguments, e.g. "wrong-echo on|off".
    void add(std::string name, std::string usage, Handler handler);

    // A second name that the help line lists, e.g. "card" for "service-card".
    void alias(std::string name, std::string meaning);

    // Runs one input line and returns its reply line; empty (no answer) for
    // an empty or blank line. "?" and "help" give the help line; an unknown
    // command gives one error line naming its first word; arguments that do
    // not fit give "error: usage: ...". The arguments are never echoed back,
    // since a line may carry the card-login code.
    std::string run(const std::string& line) const;

private:
    struct Command {
        std::string name;
        std::string usage;
        Handler handler;
    };
    std::string helpLine() const;

    std::vector<Command> commands_;
    std::vector<std::pair<std::string, std::string>> aliases_;  // name, meaning
};

// silent, answer, wrong-echo, unplug, plug, delay, login-code, place, remove, the
// record and block commands, show, refuse, sounds, sound-totals, clock-offset.
void addSceneCommands(CommandTable& table, EncoderModel& model, VirtualHidServer& server);

// Strict parsers for command arguments.
std::optional<Word4> parseHex4(const std::string& text);  // 8 hex digits, byte 0 first
std::optional<std::int64_t> parseInteger(const std::string& text);

}  // namespace norvik::sim
