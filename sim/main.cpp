// norvik-encoder-sim: plays the wristband encoder as a virtual HID interface.
//
//     norvik-encoder-sim --dir DIR [--name NAME] [--command LINE]...
//
// The card-login code the encoder accepts comes from NORVIK_CARD_LOGIN_CODE
// (8 hex digits), as for the library, and never from the command line, where
// every user could read it; without a valid one every card login is refused.
// Each --command is run as if typed on standard input before serving starts,
// e.g. --command "place guest 00A1C30D".
// Listens on the socket DIR/NAME (default name "encoder") and serves the
// firmware model there until SIGINT, SIGTERM or the end of standard input.
// Standard input takes line commands that change the scene ("?" lists them);
// each is answered by one line on standard output. When standard input is
// /dev/null (a program started in the background) it is not read at all.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "encoder_model.h"
#include "scene_commands.h"
#include "stop_signals.h"
#include "virtual_hid_server.h"

namespace {

using norvik::sim::CommandTable;
using norvik::sim::EncoderModel;
using norvik::sim::VirtualHidServer;

constexpr const char* kProgram = "norvik-encoder-sim";
constexpr const char* kDefaultName = "encoder";
constexpr std::uint16_t kVendorId = 0x10C4;
constexpr std::uint16_t kProductId = 0x83CD;
constexpr std::size_t kMaxLineLength = 1024;
constexpr int kUsageExit = 2;
constexpr int kFailureExit = 1;

struct Options {
    std::string directory;
    std::string name = kDefaultName;
    std::vector<std::string> commands;
};

void printUsage(std::ostream& out) {
    out << "usage: " << kProgram << " --dir DIR [--name NAME] [--command LINE]...\n";
}

bool validName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Options, or std::nullopt after a message on standard error.
std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) {
            std::cerr << kProgram << ": " << option << " needs a value\n";
            return std::nullopt;
        }
        const std::string value = argv[++i];
        if (option == "--dir") {
            options.directory = value;
        } else if (option == "--name") {
            options.name = value;
        } else if (option == "--command") {
            options.commands.push_back(value);
        } else {
            std::cerr << kProgram << ": unknown option " << option << "\n";
            return std::nullopt;
        }
    }
    if (options.directory.empty()) {
        std::cerr << kProgram << ": --dir is required\n";
        return std::nullopt;
    }
    if (!validName(options.name)) {
        std::cerr << kProgram << ": --name must be a plain file name\n";
        return std::nullopt;
    }
    return options;
}

// The code from the environment; its value is never printed, not even when
// it is malformed.
std::optional<norvik::sim::Word4> loginCodeFromEnvironment() {
    const char* text = std::getenv("NORVIK_CARD_LOGIN_CODE");
    std::optional<norvik::sim::Word4> code;
    if (text != nullptr) code = norvik::sim::parseHex4(text);
    if (!code)
        std::cerr << kProgram << ": NORVIK_CARD_LOGIN_CODE is not set to 8 hexadecimal digits;"
                  << " every card login is refused\n";
    return code;
}

// /dev/null (or a closed descriptor) on standard input means nobody will type
// commands: its end must not stop the simulator.
bool standardInputIsLive() {
    struct stat input {};
    struct stat null {};
    if (::fstat(STDIN_FILENO, &input) != 0) return false;
    if (::stat("/dev/null", &null) == 0 && S_ISCHR(input.st_mode) && input.st_rdev == null.st_rdev) return false;
    return true;
}

void printLine(const std::string& line) {
    if (line.empty()) return;
    std::cout << line << '\n' << std::flush;
}

// Splits standard input into lines and runs each through the command table.
class LineReader {
public:
    explicit LineReader(const CommandTable& commands) : commands_(commands) {}

    // False at the end of input; the last unterminated line is run first.
    bool readAvailable() {
        char chunk[512];
        ssize_t got;
        do {
            got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        } while (got < 0 && errno == EINTR);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (got <= 0) {
            runLine(pending_);
            pending_.clear();
            return false;
        }
        for (ssize_t i = 0; i < got; ++i) take(chunk[i]);
        return true;
    }

private:
    void take(char c) {
        if (c == '\n') {
            if (!overlong_) runLine(pending_);
            pending_.clear();
            overlong_ = false;
        } else if (!overlong_) {
            pending_ += c;
            if (pending_.size() > kMaxLineLength) {
                printLine("error: line too long");
                pending_.clear();
                overlong_ = true;
            }
        }
    }

    void runLine(std::string line) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        printLine(commands_.run(line));
    }

    const CommandTable& commands_;
    std::string pending_;
    bool overlong_ = false;  // the rest of this line is skipped
};

// The poll loop: signals, the virtual HID interface, then standard input
// (its commands may close and open the interface's descriptors, so they
// come after the interface has had its turn).
void serve(VirtualHidServer& server, LineReader& input, int signals, bool readInput) {
    std::vector<pollfd> fds;
    for (;;) {
        fds.clear();
        fds.push_back({signals, POLLIN, 0});
        fds.push_back({readInput ? STDIN_FILENO : -1, POLLIN, 0});
        server.appendPollFds(fds);
        if (::poll(fds.data(), fds.size(), server.pollTimeoutMs()) < 0) {
            if (errno == EINTR) continue;
            std::cerr << kProgram << ": poll: " << std::strerror(errno) << "\n";
            return;
        }
        if (fds[0].revents != 0) return;
        server.service(fds.data() + 2, fds.size() - 2);
        if (fds[1].revents != 0 && !input.readAvailable()) return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        printUsage(std::cout);
        return 0;
    }
    const std::optional<Options> options = parseOptions(argc, argv);
    if (!options) {
        printUsage(std::cerr);
        return kUsageExit;
    }
    // A reader of standard output that goes away must not end the simulator.
    ::signal(SIGPIPE, SIG_IGN);
    const int signals = norvik::sim::stopSignalDescriptor();
    if (signals < 0) {
        std::cerr << kProgram << ": cannot watch signals: " << std::strerror(errno) << "\n";
        return kFailureExit;
    }

    std::error_code ignored;
    std::filesystem::create_directories(options->directory, ignored);

    EncoderModel model;
    model.loginCode = loginCodeFromEnvironment();
    const std::string path = options->directory + "/" + options->name;
    VirtualHidServer server(path, kVendorId, kProductId, [&model](const VirtualHidServer::Report& output) {
        return model.handle(output);
    });
    std::string error;
    if (!server.plug(error)) {
        std::cerr << kProgram << ": cannot listen on " << path << ": " << error << "\n";
        return kFailureExit;
    }
    printLine(std::string(kProgram) + ": listening on " + path);

    CommandTable commands;
    norvik::sim::addSceneCommands(commands, model, server);
    for (const std::string& line : options->commands) printLine(commands.run(line));
    LineReader input(commands);
    serve(server, input, signals, standardInputIsLive());
    ::close(signals);
    return 0;  // the server removes its socket file
}
