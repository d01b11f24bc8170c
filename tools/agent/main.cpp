// norvik-agent: puts the encoder at the disposal of web-based front desks.
//
//     norvik-agent [serve] [--port N] [--config-dir DIR] [--metrics-file PATH]
//                                                           run the service
//     norvik-agent token [--config-dir DIR]                 show the token
//     norvik-agent allow ORIGIN [--config-dir DIR]          allow a web origin
//     norvik-agent enable [--port N] [--config-dir DIR] [--metrics-file PATH]
//                                                           run it for this user at every login
//     norvik-agent disable                                  no more
//     norvik-agent --version
//
// The service listens on 127.0.0.1 and ::1 only; see docs/agent.md.
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "NorvikReader.h"
#include "access.h"
#include "agent_config.h"
#include "desk_job_table.h"
#include "login_code_check.h"
#include "norvik/desk/shown_text.h"
#include "metrics_file.h"
#include "norvik/desk/job.h"
#include "platform/sockets.h"
#include "request_log.h"
#include "server.h"
#include "service_install.h"
#include "version.h"

namespace {

using namespace norvik::agent;

// Exit statuses (docs/man/norvik-agent.1).
constexpr int kExitDone = 0;
constexpr int kExitFailure = 1;
constexpr int kExitBadArguments = 2;
constexpr int kExitPortTaken = 3;

// Stopping: the job in progress gets this long to end before it is answered
// as stopped; everything is closed well within 200 ms.
constexpr std::chrono::milliseconds kStopGrace{100};
constexpr std::chrono::milliseconds kStopWriteTime{40};
constexpr std::chrono::milliseconds kStopPoll{5};
// With a metrics file, the encoder is looked at when nothing talked to it
// for this long: its presence stays fresh while no page listens.
constexpr std::chrono::seconds kPresenceLookAge{30};
// Descriptors kept free for the library's own (device, lock) and the log.
constexpr std::size_t kReservedDescriptors = 16;

struct Options {
    std::string configDirectory = defaultConfigDirectory().string();
    std::uint16_t port = kDefaultPort;
    std::string origin;
    std::string metricsFile;  // empty: none written
};

int fail(const std::string& message, int status = kExitFailure) {
    std::cerr << kAgentName << ": " << message << "\n";
    return status;
}

// Fewer connections than descriptors to spare, so that a flood of
// connections never leaves the library without one for the encoder.
ServerLimits serverLimits() {
    ServerLimits limits;
    if (const auto spare = platform::spareDescriptors()) {
        const std::size_t usable = *spare > kReservedDescriptors ? *spare - kReservedDescriptors : 1;
        limits.maxConnections = std::min(limits.maxConnections, usable);
    }
    return limits;
}

std::string portTakenMessage(const std::string& error, std::uint16_t port) {
    const auto holder = platform::portHolder(port);
    std::string message = error + (holder ? " by " + *holder : std::string());
    message += ". Only one program can listen on the port: stop the other one, or start this one with --port N";
    if (!holder) message += " (" + platform::portHolderCommand(port) + " names the program)";
    return message + ".";
}

// Stops within 200 ms of the signal: queued jobs and event streams are
// answered at once, the job in progress gets kStopGrace to end.
class Shutdown {
public:
    Shutdown(boost::asio::io_context& io, Server& server) : io_(io), server_(server), timer_(io) {}

    void begin() {
        logNote("stopping");
        server_.stop();
        deadline_ = std::chrono::steady_clock::now() + kStopGrace;
        poll();
    }

private:
    void poll() {
        if (server_.finished()) {
            io_.stop();
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline_) {
            server_.abandonRunningJob();
            timer_.expires_after(kStopWriteTime);
            timer_.async_wait([this](const boost::system::error_code&) { io_.stop(); });
            return;
        }
        timer_.expires_after(kStopPoll);
        timer_.async_wait([this](const boost::system::error_code&) { poll(); });
    }

    boost::asio::io_context& io_;
    Server& server_;
    boost::asio::steady_timer timer_;
    std::chrono::steady_clock::time_point deadline_;
};

int serve(const Options& options) {
    const ConfigFiles files{options.configDirectory};
    std::string error;
    const auto token = loadOrCreateToken(files.token(), error);
    if (!token) return fail(error);
    hideInLog(*token);
    if (const auto warning = cardLoginCodeWarning()) logNote("warning: " + *warning);

    norvik::desk::answerClockQuestionSilently();
    DeskJobTable jobs;
    boost::asio::io_context io;
    Server server(io, *token, files.origins(), jobs, serverLimits());
    std::vector<std::string> notes;
    switch (server.listen(options.port, error, notes)) {
        case ListenResult::Listening: break;
        case ListenResult::PortTaken: return fail(portTakenMessage(error, options.port), kExitPortTaken);
        case ListenResult::Failed: return fail(error);
    }
    for (const std::string& note : notes) logNote(note);
    std::cout << kAgentName << " " << kAgentVersion << ": listening on http://127.0.0.1:" << server.port() << "/"
              << std::endl;

    std::optional<MetricsFileWriter> metricsFile;
    if (!options.metricsFile.empty()) {
        server.lookAtEncoderWhenUnseen(kPresenceLookAge);
        metricsFile.emplace(io, options.metricsFile, [&server] { return server.metrics().text(); });
        metricsFile->start();
    }

    Shutdown shutdown(io, server);
    boost::asio::signal_set stopSignals(io, SIGINT, SIGTERM);
    stopSignals.async_wait([&shutdown](const boost::system::error_code& signalError, int) {
        if (!signalError) shutdown.begin();
    });
#ifdef SIGHUP
    boost::asio::signal_set reloadSignal(io, SIGHUP);
    std::function<void()> awaitReload = [&] {
        reloadSignal.async_wait([&](const boost::system::error_code& signalError, int) {
            if (signalError) return;
            server.reloadOrigins();
            awaitReload();
        });
    };
    awaitReload();
#endif
    io.run();
    if (metricsFile) metricsFile->finish();
    if (server.jobRunning()) {
        // The library still waits for the encoder on the worker; its answer
        // was given. Leave without waiting for it.
        std::cout.flush();
        std::cerr.flush();
        std::_Exit(kExitDone);
    }
    return kExitDone;
}

int showToken(const Options& options) {
    std::string error;
    const auto token = loadOrCreateToken(ConfigFiles{options.configDirectory}.token(), error);
    if (!token) return fail(error);
    std::cout << *token << "\n";
    return kExitDone;
}

int allowOrigin(const Options& options) {
    const auto origin = normaliseOrigin(options.origin);
    if (!origin) {
        return fail("\"" + norvik::desk::shownText(options.origin) +
                        "\" is not a web origin (scheme://host[:port], e.g. https://desk.example.com)",
                    kExitBadArguments);
    }
    std::string error;
    const ConfigFiles files{options.configDirectory};
    if (!appendOrigin(files.origins(), *origin, error)) return fail(error);
    std::cout << *origin << " is allowed (" << files.origins().string()
              << "); a running agent applies it at its next request\n";
    return kExitDone;
}

// A name a unit's ExecStart and an autostart entry's Exec can carry.
bool printableName(const std::string& name) {
    return std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < ' ' || c == 0x7F; });
}

// A path "enable" carries, made absolute; nothing (said) when its name
// holds a control character, which a unit or an autostart entry cannot carry.
std::optional<std::string> carriedPath(const std::string& path, const std::string& what, const char* option) {
    if (printableName(path)) return std::filesystem::absolute(path).lexically_normal().string();
    fail(what + "'s name holds a control character, which a service cannot be started with: give another " + option,
         kExitBadArguments);
    return std::nullopt;
}

// The options "enable" starts the service with: those given, the settings
// folder and the metrics file as absolute paths (a unit or an autostart
// entry has no working folder of the user's). Nothing when they cannot be
// carried.
std::optional<ServiceOptions> serviceOptions(const Options& options, bool portGiven, bool folderGiven) {
    ServiceOptions service;
    if (portGiven) {
        if (options.port == 0) {
            fail("enable needs a fixed port, since pages call the agent at one address: give --port N with N from 1 "
                 "to 65535, or leave it out for " + std::to_string(kDefaultPort),
                 kExitBadArguments);
            return std::nullopt;
        }
        service.port = options.port;
    }
    if (folderGiven) {
        service.configDirectory = carriedPath(options.configDirectory, "the settings folder", "--config-dir");
        if (!service.configDirectory) return std::nullopt;
    }
    if (!options.metricsFile.empty()) {
        service.metricsFile = carriedPath(options.metricsFile, "the metrics file", "--metrics-file");
        if (!service.metricsFile) return std::nullopt;
    }
    return service;
}

int run(int argc, char** argv) {
    Options options;
    CLI::App app{"norvik-agent: the wristband encoder for web-based front desks (loopback only)"};
    app.set_version_flag("--version", std::string(kAgentName) + " " + kAgentVersion);
    app.fallthrough();  // the options below also follow a subcommand
    const CLI::Option* folderOption =
        app.add_option("--config-dir", options.configDirectory, "settings folder (origins, token)")
            ->capture_default_str();
    const CLI::Option* portOption =
        app.add_option("--port", options.port, "TCP port of the service on 127.0.0.1 and ::1 (0: any free port)")
            ->capture_default_str();
    app.add_option("--metrics-file", options.metricsFile,
                   "serve: write the metrics in Prometheus' text format to this file every 5 s (for node_exporter's "
                   "textfile collector; the file is replaced whole)");
    app.add_subcommand("serve", "run the service (the default)");
    CLI::App* tokenCommand = app.add_subcommand("token", "show this installation's token (made when missing)");
    CLI::App* allowCommand = app.add_subcommand("allow", "allow a web origin to use the agent");
    allowCommand->add_option("origin", options.origin, "e.g. https://desk.example.com")->required();
    CLI::App* enableCommand = app.add_subcommand("enable", enableServiceHelp());
    CLI::App* disableCommand = app.add_subcommand("disable", disableServiceHelp());
    app.require_subcommand(0, 1);
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& done) {
        return app.exit(done);  // --help, --version
    } catch (const CLI::ParseError& parseError) {
        app.exit(parseError);
        return kExitBadArguments;
    }

    if (*tokenCommand) return showToken(options);
    if (*allowCommand) return allowOrigin(options);
    if (*enableCommand) {
        const auto service = serviceOptions(options, portOption->count() > 0, folderOption->count() > 0);
        return service ? enableService(*service) : kExitBadArguments;
    }
    if (*disableCommand) return disableService();
    return serve(options);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        return fail(error.what());
    } catch (...) {
        return fail("unexpected failure");
    }
}
