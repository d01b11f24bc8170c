// Splits the simulator's standard input into lines and runs each through the
// command table; every answer goes to the answer function.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "scene_commands.h"

namespace norvik::sim {

class LineReader {
public:
    using Answer = std::function<void(const std::string& line)>;
    static constexpr std::size_t kMaxLineLength = 1024;

    LineReader(const CommandTable& commands, Answer answer) : commands_(commands), answer_(std::move(answer)) {}

    // The next piece of input, cut anywhere.
    void feed(const char* data, std::size_t size);
    // The end of input: the last unterminated line is run.
    void end();

private:
    void take(char c);
    void runLine(std::string line);

    const CommandTable& commands_;
    const Answer answer_;
    std::string pending_;
    bool overlong_ = false;  // the rest of this line is skipped
};

}  // namespace norvik::sim
