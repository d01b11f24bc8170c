#include "service_texts.h"

#include <fstream>
#include <sstream>

namespace norvik::agent {
namespace {

namespace fs = std::filesystem;

// The program as the Exec key of a desktop entry wants it: quoted, with
// the characters that are special inside quotes escaped, % doubled.
std::string execQuoted(const std::string& program) {
    std::string quoted = "\"";
    for (const char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += "\\\\";
        if (c == '%') quoted += '%';
        quoted += c;
    }
    return quoted + "\"";
}

// A word of a unit's ExecStart: quoted, with quotes and backslashes
// escaped, and systemd's specifiers (%) and variables ($) doubled.
std::string unitQuoted(const std::string& word) {
    std::string quoted = "\"";
    for (const char c : word) {
        if (c == '"' || c == '\\') quoted += '\\';
        if (c == '%' || c == '$') quoted += c;
        quoted += c;
    }
    return quoted + "\"";
}

// A word that reads the same quoted or not, in an Exec or ExecStart line.
bool plainWord(const std::string& word) {
    return !word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./:-") ==
                                std::string::npos;
}

// The program, quoted by `quote`, and its words, quoted where they need it,
// one blank apart.
std::string commandLine(const fs::path& program, const ServiceOptions& options,
                        std::string (*quote)(const std::string&)) {
    std::string line = quote(program.string());
    for (const std::string& word : serveWords(options)) line += " " + (plainWord(word) ? word : quote(word));
    return line;
}

}  // namespace

// "serve" and the options given to "enable", as the agent is started with them.
std::vector<std::string> serveWords(const ServiceOptions& options) {
    std::vector<std::string> words{"serve"};
    if (options.port) words.insert(words.end(), {"--port", std::to_string(*options.port)});
    if (options.configDirectory) words.insert(words.end(), {"--config-dir", *options.configDirectory});
    if (options.metricsFile) words.insert(words.end(), {"--metrics-file", *options.metricsFile});
    return words;
}

// The options in words, for the messages: "" for the defaults.
std::string optionWords(const ServiceOptions& options) {
    std::string words;
    if (options.port) words += " on port " + std::to_string(*options.port);
    if (options.configDirectory) words += " with the settings in " + *options.configDirectory;
    if (options.metricsFile) words += " writing its metrics to " + *options.metricsFile;
    return words;
}

// The installed entry with its Exec line naming this program and the options.
std::optional<std::string> entryText(const fs::path& entryTemplate, const fs::path& program,
                                     const ServiceOptions& options) {
    std::ifstream in(entryTemplate);
    if (!in) return std::nullopt;
    std::ostringstream out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Exec=", 0) == 0) line = "Exec=" + commandLine(program, options, execQuoted);
        out << line << '\n';
    }
    return out.str();
}

// The drop-in that replaces the unit's ExecStart with one that carries the options.
std::string dropInText(const fs::path& program, const ServiceOptions& options) {
    return "# Written by norvik-agent enable with its options; norvik-agent disable removes it.\n"
           "[Service]\nExecStart=\nExecStart=" +
           commandLine(program, options, unitQuoted) + "\n";
}


}  // namespace norvik::agent
