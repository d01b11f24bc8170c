// norvik-encoder-sim: plays the wristband encoder as a virtual HID interface.
//
//     norvik-encoder-sim --dir DIR [--name NAME] [--command LINE]...
//
// The card-login code the encoder accepts comes from NORVIK_CARD_LOGIN_CODE
// (8 hex digits), as for the library, and never from the command line, where
// every user could read it; without a valid one every card login is refused.
// Each --command is run as if typed on standard input before serving starts,
// e.g. --command "place guest 00A1C30D".
// Serves the firmware model as the interface NAME (default "encoder") of the
// virtual HID directory DIR until a stop request or the end of standard
// input: on Linux the socket DIR/NAME (SIGINT, SIGTERM stop it), on Windows a
// named pipe whose name the file DIR\NAME holds (Ctrl+C stops it).
// Standard input takes line commands that change the scene ("?" lists them);
// each is answered by one line on standard output. When standard input is
// the null device (a program started in the background) it is not read at all.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "encoder_model.h"
#include "line_reader.h"
#include "scene_commands.h"
#include "simulator_host.h"
#include "virtual_hid_server.h"

namespace {

using norvik::sim::CommandTable;
using norvik::sim::EncoderModel;
using norvik::sim::LineReader;
using norvik::sim::VirtualHidServer;

constexpr const char* kProgram = "norvik-encoder-sim";
constexpr const char* kDefaultName = "encoder";
constexpr std::uint16_t kVendorId = 0x10C4;
constexpr std::uint16_t kProductId = 0x83CD;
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
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(norvik::sim::kPathSeparators) == std::string::npos;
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

void printLine(const std::string& line) {
    if (line.empty()) return;
    std::cout << line << '\n' << std::flush;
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
    std::error_code ignored;
    std::filesystem::create_directories(options->directory, ignored);

    std::string error;
    const std::unique_ptr<norvik::sim::SimulatorHost> host =
        norvik::sim::makeSimulatorHost(options->directory, options->name, error);
    if (!host) {
        std::cerr << kProgram << ": " << error << "\n";
        return kFailureExit;
    }
    EncoderModel model;
    model.loginCode = loginCodeFromEnvironment();
    VirtualHidServer server(host->transport(), kVendorId, kProductId,
                            [&model](const VirtualHidServer::Report& output) { return model.handle(output); });
    if (!server.plug(error)) {
        std::cerr << kProgram << ": cannot listen on " << server.address() << ": " << error << "\n";
        return kFailureExit;
    }
    printLine(std::string(kProgram) + ": listening on " + server.address());

    CommandTable commands;
    norvik::sim::addSceneCommands(commands, model, server);
    for (const std::string& line : options->commands) printLine(commands.run(line));
    LineReader input(commands, printLine);
    host->serve(server, input);
    return 0;  // the server removes its address
}
