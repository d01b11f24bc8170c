// Where norvik-agent keeps its settings, and the two settings a site makes:
// the web origins allowed to call the agent and the per-installation token.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norvik::agent {

// The settings folder: $XDG_CONFIG_HOME/norvik-agent (or ~/.config/norvik-agent)
// on Linux, %APPDATA%\norvik-agent on Windows.
std::filesystem::path defaultConfigDirectory();

struct ConfigFiles {
    std::filesystem::path directory;
    std::filesystem::path origins() const { return directory / "origins"; }
    std::filesystem::path token() const { return directory / "token"; }
};

// An origin as browsers send it ("https://desk.example.com",
// "http://127.0.0.1:8080"): scheme and host in lower case, no path, no
// trailing slash; std::nullopt for anything else ("null" and wildcards
// included, which are never allowed).
std::optional<std::string> normaliseOrigin(std::string_view text);

// The allowed origins: one a line, '#' starts a comment, blank lines are
// skipped. Nothing is allowed by default.
class OriginList {
public:
    static OriginList parse(std::istream& in);
    // A missing file is an empty list.
    static OriginList load(const std::filesystem::path& file);

    bool allows(std::string_view origin) const;
    const std::vector<std::string>& origins() const { return origins_; }
    // Lines that are not an origin, as written, for the start-up message.
    const std::vector<std::string>& rejectedLines() const { return rejected_; }

private:
    std::vector<std::string> origins_;
    std::vector<std::string> rejected_;
};

// The origins file as the running agent sees it: read again whenever its
// time stamp or size changed since the last look, so that an origin added
// with "norvik-agent allow" (or by hand) applies at the next request.
class OriginsFile {
public:
    explicit OriginsFile(std::filesystem::path file) : file_(std::move(file)) {}
    const std::filesystem::path& path() const { return file_; }
    // The list when the file changed since the last call (or `force`);
    // std::nullopt when it did not. A missing file is an empty list.
    std::optional<OriginList> changed(bool force = false);

private:
    struct Stamp {
        bool exists = false;
        std::filesystem::file_time_type written{};
        std::uintmax_t size = 0;
        bool operator==(const Stamp& other) const {
            return exists == other.exists && written == other.written && size == other.size;
        }
    };
    Stamp look() const;

    std::filesystem::path file_;
    std::optional<Stamp> seen_;
};

// Appends an origin to the file (creating the folder and the file) unless it
// is already listed. Returns false with a message on failure.
bool appendOrigin(const std::filesystem::path& file, const std::string& origin, std::string& error);

// The token is 64 hexadecimal digits from the system's random source.
constexpr std::size_t kTokenBytes = 32;
std::string generateToken();
bool isWellFormedToken(std::string_view text);

// Reads the token file, or creates it with a new token when it does not exist
// yet, readable and writable by the owner only (the folder likewise). An
// unreadable or malformed file is an error, never silently replaced.
std::optional<std::string> loadOrCreateToken(const std::filesystem::path& file, std::string& error);

// Reads an existing token file; std::nullopt with a message otherwise.
std::optional<std::string> readToken(const std::filesystem::path& file, std::string& error);

// Writes `text` to `target` whole or not at all: into TARGET.new beside it
// (the same file system), renamed over it, so that a reader sees the old
// text or the new one, never a part. False with `error` set (the path and
// the system's reason) when it cannot.
bool replaceFile(const std::filesystem::path& target, const std::string& text, std::string& error);

}  // namespace norvik::agent
