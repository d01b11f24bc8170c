/*
 * Starts the simulator as a child process, learns its socket path from its first output line, then
 * pairs each command with the next line it prints. An input line that gets no reply must therefore
 * not go through command().
 */
#include <string>
#include <vector>

#include "support/subprocess.h"

namespace norvik::test {
namespace {

constexpr const char* kListeningMarker = "listening on ";

}  // namespace

bool EncoderSim::start(const std::string& directory, const std::vector<std::string>& extraArgs,
                       Subprocess::Input input) {
    std::vector<std::string> args{"--dir", directory};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    if (!process_.start(program_, args, input)) return false;
    const std::optional<std::string> line = process_.readLine(kStartWaitMs);
    const std::size_t marker = line ? line->find(kListeningMarker) : std::string::npos;
    if (marker == std::string::npos) {
        // A missing or unexpected first line ends the child, so a failed start leaves no process.
        process_.stop();
        return false;
    }
    socketPath_ = line->substr(marker + std::string(kListeningMarker).size());
    return true;
}

std::string EncoderSim::command(const std::string& line) {
    if (!process_.sendLine(line)) return "";
    return process_.readLine(kReplyWaitMs).value_or("");
}

}  // namespace norvik::test
