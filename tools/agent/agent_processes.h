// The agent's processes as "enable" and "disable" start, wait for and stop
// them (POSIX): programs run without a shell, the agent started in the
// background, this user's running agents found and stopped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace norvik::agent {

constexpr auto kStartWait = std::chrono::seconds(10);
constexpr auto kStopWait = std::chrono::seconds(5);
constexpr auto kPollStep = std::chrono::milliseconds(100);

// Runs a program found on PATH with these arguments (never a shell) and
// gives its exit status; -1 when it could not be started.
int runProgram(const std::vector<std::string>& words);
// Whether something accepts connections on this loopback port.
bool portAnswers(std::uint16_t port);
// The last lines of a log, each on a line of its own, indented.
std::string lastLines(const std::filesystem::path& file);
// words = the program and its arguments, detached from the terminal
// (setsid), its output appended to the log; the child's id, or -1 with
// `error` set.
pid_t startInBackground(std::vector<std::string> words, const std::filesystem::path& log, std::string& error);
// Waits until the agent answers on its port, or ends; true when it answers.
bool waitUntilListening(pid_t child, std::uint16_t port, std::string& ended);
// This user's running agents of the program `self` ("serve", the default),
// the calling process left out.
std::vector<pid_t> runningAgents(const std::filesystem::path& self);
// Asks them to end and waits for it; false when one is still running.
bool stopAgents(const std::vector<pid_t>& agents);

}  // namespace norvik::agent
