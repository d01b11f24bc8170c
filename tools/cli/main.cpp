// norvik: the encoder's jobs from the command line, for scripts and front
// desks. Each subcommand is one job of the desk table (tools/desk/); watch,
// doctor and the symbol drawn in the terminal are the program's own.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "NorvikReader.h"
#include "login_code_command.h"
#include "norvik/desk/doctor.h"
#include "norvik/desk/job.h"
#include "norvik/desk/job_table.h"
#include "norvik/desk/outcome.h"
#include "norvik/desk/qr_symbol.h"
#include "norvik/desk/results.h"
#include "norvik/desk/shown_text.h"
#include "norvik/desk/trace.h"
#include "norvik/desk/watch.h"
#include "outcome/guides.h"

#ifndef NORVIK_VERSION
#error "the build must define NORVIK_VERSION"
#endif

namespace {

using norvik::desk::Json;
using norvik::desk::Job;

constexpr int kExitDone = static_cast<int>(norvik::desk::Outcome::Done);
constexpr int kExitFailed = static_cast<int>(norvik::desk::Outcome::Failed);
constexpr int kDefaultIntervalMs = 500;
constexpr int kMinIntervalMs = 50;
constexpr int kMaxIntervalMs = 60000;
constexpr int kSleepSliceMs = 20;

using norvik::desk::exitStatus;

volatile std::sig_atomic_t stopRequested = 0;
extern "C" void requestStop(int) { stopRequested = 1; }

bool jsonOutput = false;

// One line of JSON; texts from outside that are not UTF-8 are replaced
// rather than refused.
std::string jsonLine(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

extern "C" void NORVIK_CALL printTrace(std::int32_t direction, const std::uint8_t* report20) {
    if (jsonOutput) {
        std::cerr << jsonLine(Json{{"trace", norvik::desk::traceObject(direction, report20)}}) << '\n';
    } else {
        std::cerr << norvik::desk::traceLine(direction, report20) << '\n';
    }
}

// The trace handler gets only reports: the cause of the job's last export
// follows them.
void printTraceCause() {
    if (jsonOutput) {
        std::cerr << jsonLine(Json{{"trace", norvik::desk::traceCauseObject()}}) << '\n';
    } else {
        std::cerr << norvik::desk::traceCauseLine() << '\n';
    }
}

bool isEnvelope(const std::string& key) {
    return key == "job" || key == "result" || key == "ok" || key == "outcome" || key == "message" ||
           key == "remedy" || key == "cause" || key == "event";
}

// A failure on standard error: what happened, with the result code, and
// what to do about it.
void printFailure(const Json& result) {
    const std::string job = result.value("job", std::string());
    std::cerr << "norvik: " << (job.empty() ? "" : job + ": ") << result.value("message", std::string())
              << " [result " << result.value("result", -1) << "]\n";
    const std::string remedy = result.value("remedy", std::string());
    if (!remedy.empty()) std::cerr << "norvik: what to do: " << remedy << '\n';
}

std::string plainValue(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    return value.dump();
}

// Plain output: the job's main field alone (a script takes it as it is;
// an empty one prints nothing), otherwise one "key: value" line per data
// field; failures on standard error.
void printPlain(const Json& result, const std::string& primary) {
    if (!primary.empty() && result.contains(primary)) {
        const Json& value = result.at(primary);
        if (value.is_array()) {
            for (const Json& line : value) std::cout << plainValue(line) << '\n';
        } else if (!plainValue(value).empty()) {
            std::cout << plainValue(value) << '\n';
        }
    } else {
        for (auto item = result.begin(); item != result.end(); ++item)
            if (!isEnvelope(item.key())) std::cout << item.key() << ": " << plainValue(item.value()) << '\n';
    }
    if (!result.value("ok", false)) printFailure(result);
}

int report(const Json& result, const std::string& primary) {
    if (jsonOutput) {
        std::cout << jsonLine(result) << '\n';
    } else {
        printPlain(result, primary);
    }
    std::cout << std::flush;
    return exitStatus(result);
}

// One desk job as a subcommand: its parameters become positionals (when
// required) and options (when optional), flags stay flags.
struct JobCommand {
    const Job* job = nullptr;
    CLI::App* app = nullptr;
    std::map<std::string, std::string> texts;
    std::map<std::string, bool> flags;
};

std::string optionName(const std::string& key) {
    std::string name = key;
    for (char& c : name)
        if (c == '_') c = '-';
    return "--" + name;
}

std::vector<CLI::App*> subcommandsOf(CLI::App& app) {
    return app.get_subcommands([](const CLI::App*) { return true; });
}

CLI::App* commandFor(CLI::App& root, const std::string& path, const std::string& summary) {
    CLI::App* parent = &root;
    std::size_t start = 0;
    for (;;) {
        const std::size_t blank = path.find(' ', start);
        const std::string word = path.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
        CLI::App* existing = nullptr;
        for (CLI::App* sub : subcommandsOf(*parent))
            if (sub->get_name() == word) existing = sub;
        const bool last = blank == std::string::npos;
        if (existing == nullptr) {
            existing = parent->add_subcommand(word, last ? summary : "");
            if (!last) existing->require_subcommand(1);
        }
        if (last) return existing;
        parent = existing;
        start = blank + 1;
    }
}

void addJobCommand(CLI::App& root, const Job& job, JobCommand& command) {
    command.job = &job;
    command.app = commandFor(root, job.name, job.summary);
    for (const norvik::desk::Param& param : job.params) {
        if (param.kind == norvik::desk::Kind::Flag) {
            command.app->add_flag(optionName(param.name), command.flags[param.name], param.help);
        } else if (param.required) {
            command.app->add_option(param.name, command.texts[param.name], param.help)->required();
        } else {
            command.app->add_option(optionName(param.name), command.texts[param.name], param.help);
        }
    }
}

Json givenArguments(const JobCommand& command) {
    Json given = Json::object();
    for (const norvik::desk::Param& param : command.job->params) {
        if (param.kind == norvik::desk::Kind::Flag) {
            given[param.name] = command.flags.at(param.name);
        } else if (command.app->count(param.required ? param.name : optionName(param.name)) > 0) {
            given[param.name] = command.texts.at(param.name);
        }
    }
    return given;
}

// The field a plain listing shows alone: the job's main one, unless a flag
// given asks for a field of its own (clear --password), when every field is
// listed.
std::string shownAlone(const Job& job, const Json& given, const Json& result) {
    for (const norvik::desk::Param& param : job.params)
        if (param.kind == norvik::desk::Kind::Flag && given.value(param.name, false) && result.contains(param.name))
            return {};
    return job.primary;
}

int runWatch(int intervalMs) {
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    norvik::desk::Watch watch;
    while (stopRequested == 0) {
        for (const Json& event : watch.step()) {
            if (jsonOutput) {
                std::cout << jsonLine(event) << '\n';
            } else if (event.value("ok", false)) {
                const std::string wristband = event.value("wristband", std::string());
                std::cout << event.value("event", std::string()) << (wristband.empty() ? "" : " " + wristband) << '\n';
            } else {
                printFailure(event);
            }
            std::cout << std::flush;
        }
        for (int slept = 0; slept < intervalMs && stopRequested == 0; slept += kSleepSliceMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(kSleepSliceMs));
    }
    // Interrupted: the watch ended as asked; failures were reported as they came.
    return kExitDone;
}

std::string subcommandNames(CLI::App& app) {
    std::string names;
    for (const CLI::App* sub : subcommandsOf(app)) names += (names.empty() ? "" : ", ") + sub->get_name();
    return names;
}

// A word of the command line as a message quotes it: as typed, controls escaped.
std::string shownWord(const std::string& word) { return "\"" + norvik::desk::shownText(word) + "\""; }

// What is wrong with the subcommand words, when that is what the parser
// refused: a word that is none (named, with the valid ones) or a group
// without its job. `path` gets the words that were right.
std::optional<std::string> subcommandProblem(CLI::App& root, const std::vector<std::string>& words, std::string& path) {
    CLI::App* at = &root;
    for (const std::string& word : words) {
        if (word == "--") break;
        if (!word.empty() && word[0] == '-') continue;
        CLI::App* next = nullptr;
        for (CLI::App* sub : subcommandsOf(*at))
            if (sub->get_name() == word) next = sub;
        if (next == nullptr)
            return "unknown subcommand " + shownWord(word) + (path.empty() ? "" : " of " + path) +
                   "; the subcommands" + (path.empty() ? "" : " of " + path) + " are " + subcommandNames(*at);
        path += (path.empty() ? "" : " ") + word;
        at = next;
        if (subcommandsOf(*at).empty()) return std::nullopt;  // a job: the parser's words are the right ones
    }
    if (at == &root) return "give a subcommand: " + subcommandNames(root);
    return path + " needs a subcommand: " + subcommandNames(*at);
}

// The options of the command line's own, beside the jobs' parameters.
struct CliFlag {
    const char* job;
    const char* name;
    const char* help;
};
const std::array<CliFlag, 1> kCliFlags{{
    {"qr make", "--draw", "draw the symbol in the terminal: dark modules on a light square, on any terminal theme"},
}};

// A group's line in the help names its jobs; the footer lists every job
// with its arguments, so that --help alone describes them all.
void describeGroups(CLI::App& root) {
    for (CLI::App* group : subcommandsOf(root)) {
        std::string names;
        for (const CLI::App* job : subcommandsOf(*group))
            names += (names.empty() ? "" : "|") + job->get_name();
        if (!names.empty()) group->description(group->get_name() + " " + names + " (see below)");
    }
}

std::string jobsFooter(const std::vector<Job>& jobs) {
    std::string footer = "Jobs (norvik JOB --help for each):\n";
    for (const Job& job : jobs) {
        std::string usage = job.name;
        for (const norvik::desk::Param& param : job.params) {
            std::string name = param.name;
            for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (param.kind == norvik::desk::Kind::Flag) usage += " [" + optionName(param.name) + "]";
            else if (param.required) usage += " " + name;
            else usage += " [" + optionName(param.name) + " " + name + "]";
        }
        for (const CliFlag& flag : kCliFlags)
            if (job.name == flag.job) usage += std::string(" [") + flag.name + "]";
        footer += "  " + usage + "\n      " + job.summary + "\n";
    }
    footer += "  watch [--interval MS]\n      one line each time a wristband is placed or taken away\n";
    footer += "  doctor\n      what to check when no encoder is found\n";
    footer += std::string("  login-code set\n      ") + norvik::cli::loginCodeSetHelp() + "\n";
    footer += "  login-code status\n      whether a card-login code is configured, and where from\n";
    return footer;
}

void listCommands(const std::vector<JobCommand>& commands) {
    for (const JobCommand& command : commands) std::cout << command.job->name << '\n';
    std::cout << "watch\ndoctor\nlogin-code set\nlogin-code status\n";
}

struct LoginCodeCommands {
    CLI::App* set = nullptr;
    CLI::App* status = nullptr;
};

// Adds "login-code set" and "login-code status" to the program's commands.
LoginCodeCommands addLoginCodeCommands(CLI::App& app) {
    CLI::App* group = app.add_subcommand("login-code", "login-code set|status (see below)");
    group->require_subcommand(1);
    LoginCodeCommands commands;
    commands.set = group->add_subcommand("set", norvik::cli::loginCodeSetHelp());
    // The code is never an argument: the process list would show it to every
    // user. Every word after "set" is kept here unparsed (a parse error would
    // repeat it) and refused without being repeated.
    commands.set->prefix_command();
    commands.set->fallthrough(false);
    commands.status = group->add_subcommand("status", "whether a card-login code is configured, and where from");
    return commands;
}

int run(int argc, char** argv) {
    CLI::App app{"norvik: the wristband encoder's jobs for scripts and front desks.\n"
                 "Exit status: 0 done, 1 failed, 2 bad argument, 3 no encoder, 4 no wristband, 5 refused by the "
                 "encoder,\n6 wrong wristband kind, 7 PC clock refused, 8 locker still set, 9 password unread, 10 check "
                 "byte differs,\n11 link failure (no reply, wrong answer, card login refused, no card-login code).\n"
                 "A failure names its cause and what to do on standard error (with --json: in the JSON).",
                 "norvik"};
    app.set_version_flag("--version", std::string("norvik ") + NORVIK_VERSION);
    app.require_subcommand(1);
    app.fallthrough();
    bool trace = false;
    bool listOnly = false;
    app.add_flag("--json", jsonOutput, "print one JSON object per result line (see " NORVIK_GUIDE("json.md") ")");
    app.add_flag("--trace", trace, "show every report to and from the encoder on standard error");
    app.add_flag("--list-commands", listOnly, "list the subcommands, one a line (for shell completion)")
        ->group("");

    const std::vector<Job>& jobs = norvik::desk::jobs();
    std::vector<JobCommand> commands(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) addJobCommand(app, jobs[i], commands[i]);
    std::map<std::string, bool> cliFlags;
    for (const CliFlag& flag : kCliFlags) {
        for (const JobCommand& command : commands)
            if (command.job->name == flag.job) command.app->add_flag(flag.name, cliFlags[flag.name], flag.help);
    }

    describeGroups(app);
    app.footer(jobsFooter(jobs));

    int intervalMs = kDefaultIntervalMs;
    CLI::App* watch = app.add_subcommand("watch", "one line each time a wristband is placed or taken away, until interrupted");
    watch->add_option("--interval", intervalMs, "milliseconds between two reads (default 500)")
        ->check(CLI::Range(kMinIntervalMs, kMaxIntervalMs));
    CLI::App* doctor = app.add_subcommand("doctor", "what to check when no encoder is found");
    const LoginCodeCommands loginCode = addLoginCodeCommands(app);

    if (argc == 2 && std::string(argv[1]) == "--list-commands") {
        listCommands(commands);
        return kExitDone;
    }
    const std::vector<std::string> words(argv + 1, argv + argc);
    // Known before the parser reads it, so that its own refusals come as JSON too.
    jsonOutput = std::find(words.begin(), std::find(words.begin(), words.end(), "--"), "--json") != words.end();
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::string path;
        const std::optional<std::string> problem = subcommandProblem(app, words, path);
        // A job's own arguments are refused in the job's name; the words
        // before it name themselves.
        const Json failure = norvik::desk::failureFor(
            problem ? std::string() : path, norvik::desk::Outcome::BadArgument,
            problem.value_or(e.what()) + "; nothing was sent",
            path.empty() ? std::string("'norvik --help' lists the subcommands and their arguments")
                         : "'norvik " + path + " --help' lists its " + (problem ? "subcommands" : "arguments"));
        return report(failure, "");
    }

    if (loginCode.set->parsed()) return norvik::cli::runLoginCodeSet(loginCode.set->remaining(), jsonOutput);
    if (loginCode.status->parsed()) return norvik::cli::runLoginCodeStatus(jsonOutput);
    norvik::desk::answerClockQuestionSilently();
    if (trace) SetTraceHandler(printTrace);

    if (watch->parsed()) return runWatch(intervalMs);
    if (doctor->parsed()) {
        const Json result = norvik::desk::doctor(norvik::desk::DoctorOptions{});
        return report(result, "report");
    }
    for (const JobCommand& command : commands) {
        if (!command.app->parsed()) continue;
        const Json given = givenArguments(command);
        const Json result = norvik::desk::runJob(*command.job, given);
        // A bad argument is refused before the library is called.
        if (trace && result.value("outcome", std::string()) != "bad-argument") printTraceCause();
        const int status = report(result, shownAlone(*command.job, given, result));
        if (cliFlags["--draw"] && command.job->name == "qr make" && result.value("ok", false) && !jsonOutput)
            std::cout << norvik::desk::qrTerminal(norvik::desk::qrSymbol(result.at("checkout").get<std::string>()))
                      << std::flush;
        return status;
    }
    return report(norvik::desk::failureFor("", norvik::desk::Outcome::BadArgument,
                                           "give a subcommand: " + subcommandNames(app) + "; nothing was sent"),
                  "");
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "norvik: " << e.what() << '\n';
    } catch (...) {
        std::cerr << "norvik: unexpected failure\n";
    }
    return kExitFailed;
}
