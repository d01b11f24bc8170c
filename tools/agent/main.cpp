// norvik-agent: puts the encoder at the disposal of web-based front desks.
//
//     norvik-agent [serve] [--port N] [--config-dir DIR]   run the service
//     norvik-agent token [--config-dir DIR]                 show the token
//     norvik-agent allow ORIGIN [--config-dir DIR]          allow a web origin
//     norvik-agent enable | disable                         run it for this user at every login, or no more
//     norvik-agent --version
//
// The service listens on 127.0.0.1 and ::1 only; see docs/agent.md.
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "NorvikReader.h"
#include "access.h"
#include "agent_config.h"
#include "desk_job_table.h"
#include "request_log.h"
#include "server.h"
#include "service_install.h"
#include "version.h"

namespace {

using namespace norvik::agent;

constexpr int kFailureExit = 1;

struct Options {
    std::string configDirectory = defaultConfigDirectory().string();
    std::uint16_t port = kDefaultPort;
    std::string origin;
};

int serve(const Options& options) {
    const ConfigFiles files{options.configDirectory};
    std::string error;
    const auto token = loadOrCreateToken(files.token(), error);
    if (!token) {
        std::cerr << kAgentName << ": " << error << "\n";
        return kFailureExit;
    }
    OriginList origins = OriginList::load(files.origins());
    for (const std::string& line : origins.rejectedLines()) {
        logNote("ignoring a line of " + files.origins().string() + " that is no origin: " + loggable(line));
    }
    if (origins.origins().empty()) {
        logNote("no web origin is allowed yet: add one with \"norvik-agent allow ORIGIN\" and restart");
    }

    norvik::desk::answerClockQuestionSilently();
    DeskJobTable jobs;
    boost::asio::io_context io;
    Server server(io, AccessPolicy(std::move(origins), *token), jobs);
    std::vector<std::string> notes;
    if (!server.listen(options.port, error, notes)) {
        std::cerr << kAgentName << ": " << error << "\n";
        return kFailureExit;
    }
    for (const std::string& note : notes) logNote(note);
    std::cout << kAgentName << " " << kAgentVersion << ": listening on http://127.0.0.1:" << server.port() << "/"
              << std::endl;

    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code&, int) {
        logNote("stopping");
        server.stop();
        io.stop();
    });
    io.run();
    return 0;
}

int showToken(const Options& options) {
    std::string error;
    const auto token = loadOrCreateToken(ConfigFiles{options.configDirectory}.token(), error);
    if (!token) {
        std::cerr << kAgentName << ": " << error << "\n";
        return kFailureExit;
    }
    std::cout << *token << "\n";
    return 0;
}

int allowOrigin(const Options& options) {
    const auto origin = normaliseOrigin(options.origin);
    if (!origin) {
        std::cerr << kAgentName << ": \"" << loggable(options.origin)
                  << "\" is not a web origin (scheme://host[:port], e.g. https://desk.example.com)\n";
        return kFailureExit;
    }
    std::string error;
    const ConfigFiles files{options.configDirectory};
    if (!appendOrigin(files.origins(), *origin, error)) {
        std::cerr << kAgentName << ": " << error << "\n";
        return kFailureExit;
    }
    std::cout << *origin << " is allowed (" << files.origins().string() << "); restart the agent to apply it\n";
    return 0;
}

int run(int argc, char** argv) {
    Options options;
    CLI::App app{"norvik-agent: the wristband encoder for web-based front desks (loopback only)"};
    app.set_version_flag("--version", std::string(kAgentName) + " " + kAgentVersion);
    app.fallthrough();  // the options below also follow a subcommand
    app.add_option("--config-dir", options.configDirectory, "settings folder (origins, token)")
        ->capture_default_str();
    app.add_option("--port", options.port, "TCP port of the service on 127.0.0.1 and ::1 (0: any free port)")
        ->capture_default_str();
    app.add_subcommand("serve", "run the service (the default)");
    CLI::App* tokenCommand = app.add_subcommand("token", "show this installation's token (made when missing)");
    CLI::App* allowCommand = app.add_subcommand("allow", "allow a web origin to use the agent");
    allowCommand->add_option("origin", options.origin, "e.g. https://desk.example.com")->required();
    const ServiceCommands service = addServiceCommands(app);
    app.require_subcommand(0, 1);
    CLI11_PARSE(app, argc, argv);

    if (*tokenCommand) return showToken(options);
    if (*allowCommand) return allowOrigin(options);
    if (*service.enable) return enableService();
    if (*service.disable) return disableService();
    return serve(options);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << kAgentName << ": " << error.what() << "\n";
    } catch (...) {
        std::cerr << kAgentName << ": unexpected failure\n";
    }
    return kFailureExit;
}
