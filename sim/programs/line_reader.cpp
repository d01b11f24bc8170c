/*
 * Gathers input bytes into a line up to a line feed or the end of input, runs it through the
 * command table and passes on a non-empty answer.
 */
#include "line_reader.h"

namespace norvik::sim {

void LineReader::feed(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) take(data[i]);
}

void LineReader::end() {
    if (!overlong_) runLine(pending_);
    pending_.clear();
    overlong_ = false;
}

void LineReader::take(char c) {
    if (c == '\n') {
        end();
    } else if (!overlong_) {
        pending_ += c;
        // 1024 characters pass; the 1025th brings the error at once, and take drops the rest.
        if (pending_.size() > kMaxLineLength) {
            answer_("error: line too long");
            pending_.clear();
            overlong_ = true;
        }
    }
}

// Windows consoles and pipes end lines with CR LF.
void LineReader::runLine(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string reply = commands_.run(line);
    if (!reply.empty()) answer_(reply);
}

}  // namespace norvik::sim
