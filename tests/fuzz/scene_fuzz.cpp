// The simulator's line commands: any text, a line at a time, on a model and
// a virtual HID server of their own. After every line the model reads its
// clock, as the library's clock export would, so that whatever a line set
// is also used.
//
// Checked besides memory and undefined behaviour: every line that is not
// blank gets exactly one line back, which starts as the simulator's answers
// do, and a card-login code given (8 hex digits) is never repeated.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>

#include "encoder_model.h"
#include "scene_commands.h"
#include "socket_transport.h"
#include "virtual_hid_server.h"

namespace {

using norvik::sim::Report;

constexpr std::size_t kMaxLines = 64;
constexpr std::uint8_t kReadClock = 0xC8;
constexpr std::string_view kAnswerStarts[] = {"ok: ", "error: ", "commands: ", "card: ", "sounds: ",
                                              "sound totals: "};

void fail(const char* what, const std::string& line) {
    std::fprintf(stderr, "scene fuzz: %s (line \"%s\")\n", what, line.c_str());
    std::abort();
}

// One directory for the socket of every input, removed when the run ends.
std::string makeSocketDirectory() {
    char pattern[] = "/tmp/norvik-scene-fuzz-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) fail("no temporary directory", "");
    return pattern;
}

const std::string& socketDirectory();

void removeSocketDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(socketDirectory(), ignored);
}

const std::string& socketDirectory() {
    static const std::string path = makeSocketDirectory();
    // Registered after the path, so run before the path is destroyed.
    static const bool removedAtExit = std::atexit(removeSocketDirectory) == 0;
    (void)removedAtExit;
    return path;
}

bool blank(const std::string& line) { return line.find_first_not_of(" \t\r\v\f") == std::string::npos; }

void checkAnswer(const std::string& line, const std::string& answer) {
    if (blank(line) != answer.empty()) fail("a blank line answered, or a command not", line);
    if (answer.empty()) return;
    if (answer.find_first_of("\r\n") != std::string::npos) fail("an answer of more than one line", line);
    bool known = false;
    for (const std::string_view start : kAnswerStarts) known = known || answer.rfind(start, 0) == 0;
    if (!known) fail("an answer that starts as none of the simulator's", line);

    std::istringstream words(line);
    std::string command;
    std::string code;
    if (words >> command >> code && command == "login-code" && norvik::sim::parseHex4(code) &&
        answer.find(code) != std::string::npos)
        fail("the card-login code repeated", line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    norvik::sim::EncoderModel model([] { return std::int64_t{1'700'000'000}; }, [] { return 4u; });
    norvik::sim::SocketTransport transport(socketDirectory() + "/encoder");
    norvik::sim::VirtualHidServer server(transport, 0x10C4, 0x83CD,
                                         [&model](const Report& output) { return model.handle(output); });
    norvik::sim::CommandTable table;
    norvik::sim::addSceneCommands(table, model, server);

    std::istringstream text(std::string(reinterpret_cast<const char*>(data), size));
    std::string line;
    for (std::size_t count = 0; count < kMaxLines && std::getline(text, line); ++count) {
        checkAnswer(line, table.run(line));
        Report clock{1, kReadClock};
        if (!model.handle(clock) && !model.silent) fail("the clock read went unanswered", line);
    }
    return 0;
}
