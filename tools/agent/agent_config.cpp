/*
 * Reads and writes the agent's settings: the web origins allowed to call it and the token of the
 * installation. Lines of the origins file pass through normaliseOrigin into the form browsers
 * send, which lets OriginList::allows compare plain strings. OriginsFile remembers the file's last
 * stamp and loads the list again when the stamp differs. loadOrCreateToken reads an existing token
 * file, or else makes the folder, draws a token and writes it. Functions with an `error` parameter
 * set it when they fail.
 */
#include "agent_config.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace norvik::agent {

namespace {

constexpr const char* kFolderName = "norvik-agent";

struct SchemeDefault {
    std::string_view scheme;
    std::string_view defaultPort;
};
// Browsers leave a scheme's default port out of the Origin header.
constexpr std::array<SchemeDefault, 2> kSchemes{{{"http", "80"}, {"https", "443"}}};
// The length limit also keeps std::stoul in validPort from throwing on a number too large for it.
constexpr std::size_t kMaxPortDigits = 5;
constexpr unsigned long kMaxPort = 65535;

std::string_view trimmed(std::string_view text) {
    // std::isspace covers '\r' as well, so files with Windows line ends read the same.
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

std::string lowerCase(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return out;
}

template <typename Test>
bool allOf(std::string_view text, Test test) {
    // The cast keeps the character tests defined for bytes above 127. Empty text passes, so
    // callers check for emptiness or length themselves.
    return std::all_of(text.begin(), text.end(), [test](char c) { return test(static_cast<unsigned char>(c)); });
}

bool isHostNameChar(int c) { return std::isalnum(c) != 0 || c == '-' || c == '.'; }
bool isIpv6Char(int c) { return std::isxdigit(c) != 0 || c == ':' || c == '.'; }
bool isDigit(int c) { return std::isdigit(c) != 0; }
bool isHexDigit(int c) { return std::isxdigit(c) != 0; }

bool validHost(std::string_view host) {
    if (host.empty()) return false;
    if (host.front() == '[') {
        // The size test refuses "[]", whose empty inside would pass allOf. The address is checked
        // by its characters, not parsed.
        return host.size() > 2 && host.back() == ']' && allOf(host.substr(1, host.size() - 2), isIpv6Char);
    }
    return allOf(host, isHostNameChar) && host.front() != '.' && host.front() != '-';
}

bool validPort(std::string_view port) {
    // Length and digits come first because std::stoul throws on text without a number and would
    // accept a sign or leading spaces.
    if (port.empty() || port.size() > kMaxPortDigits || !allOf(port, isDigit)) return false;
    const unsigned long value = std::stoul(std::string(port));
    return value > 0 && value <= kMaxPort;
}

// Splits "host:port" or "[v6]:port"; the port part is empty when absent.
std::pair<std::string_view, std::string_view> splitHostPort(std::string_view authority) {
    const std::size_t bracket = authority.rfind(']');
    const std::size_t colon = authority.rfind(':');
    // As the last colon may belong to an IPv6 address, it counts only after the bracket:
    // "[::1]:8080" splits, "[::1]" does not.
    if (colon == std::string_view::npos || (bracket != std::string_view::npos && colon < bracket)) {
        return {authority, {}};
    }
    return {authority.substr(0, colon), authority.substr(colon + 1)};
}

#ifndef _WIN32
constexpr mode_t kOwnerOnlyFile = S_IRUSR | S_IWUSR;
constexpr mode_t kOwnerOnlyFolder = S_IRWXU;
#endif

bool makeFolder(const std::filesystem::path& folder, std::string& error) {
    std::error_code code;
    // A folder that exists already is taken as it is; its permissions are not changed.
    if (std::filesystem::is_directory(folder, code)) return true;
#ifdef _WIN32
    std::filesystem::create_directories(folder, code);
#else
    // Parents get the usual permissions. The last folder is made by mkdir with its final mode, so
    // it is never open to others, even briefly.
    if (!folder.parent_path().empty()) std::filesystem::create_directories(folder.parent_path(), code);
    // EEXIST counts as success because another process may have made the folder since the test
    // above.
    if (::mkdir(folder.c_str(), kOwnerOnlyFolder) != 0 && errno != EEXIST) {
        code = std::error_code(errno, std::generic_category());
    } else {
        // Drops an error left by the earlier calls; the result of mkdir decides.
        code.clear();
    }
#endif
    if (code) {
        error = "cannot create " + folder.string() + ": " + code.message();
        return false;
    }
    return true;
}

// Writes a new file that only its owner can read; fails if it exists.
bool writeOwnerOnlyFile(const std::filesystem::path& file, const std::string& text, std::string& error) {
#ifdef _WIN32
    // The per-user application-data folder is private to the user already.
    if (std::filesystem::exists(file)) {
        error = file.string() + " exists already";
        return false;
    }
    std::ofstream out(file, std::ios::binary);
    out << text;
    // Closing writes out what is still buffered, so the test below sees those errors too.
    out.close();
    if (!out) {
        error = "cannot write " + file.string();
        return false;
    }
    return true;
#else
    // O_EXCL makes the call fail when the name exists, even as a symbolic link, so no existing
    // file is written to. The mode applies from creation, which leaves no moment when others could
    // open the file.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kOwnerOnlyFile);
    if (fd < 0) {
        error = "cannot create " + file.string() + ": " + std::generic_category().message(errno);
        return false;
    }
    // The umask may have taken bits away, never added any; this makes it exact.
    bool ok = ::fchmod(fd, kOwnerOnlyFile) == 0;
    ok = ok && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close stands first in the expression so that the descriptor is released even after a failed
    // step.
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        error = "cannot write " + file.string();
        // A partly written file left behind would be read as a malformed token at the next start
        // and stop it.
        std::filesystem::remove(file);
    }
    return ok;
#endif
}

}  // namespace

std::filesystem::path defaultConfigDirectory() {
#ifdef _WIN32
    if (const char* appData = std::getenv("APPDATA"); appData != nullptr && *appData != '\0') {
        return std::filesystem::path(appData) / kFolderName;
    }
    return std::filesystem::path(kFolderName);
#else
    // A relative XDG_CONFIG_HOME is ignored, as the XDG rules demand, and the home folder is used
    // instead.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
        return std::filesystem::path(xdg) / kFolderName;
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr && *home != '\0' ? home : ".") / ".config" / kFolderName;
#endif
}

std::optional<std::string> normaliseOrigin(std::string_view text) {
    std::string origin = lowerCase(trimmed(text));
    // One slash is dropped. Any further slash stays in the host or port part and is refused there.
    if (!origin.empty() && origin.back() == '/') origin.pop_back();
    const std::size_t separator = origin.find("://");
    if (separator == std::string::npos) return std::nullopt;
    // scheme, and later host and port, are views into origin, so origin must not be modified from
    // here on.
    const std::string_view scheme = std::string_view(origin).substr(0, separator);
    const auto known = std::find_if(kSchemes.begin(), kSchemes.end(),
                                    [scheme](const SchemeDefault& entry) { return entry.scheme == scheme; });
    if (known == kSchemes.end()) return std::nullopt;
    const std::string_view authority = std::string_view(origin).substr(separator + 3);
    const auto [host, port] = splitHostPort(authority);
    // This must come before the next test: it refuses an empty host, and so an empty authority, on
    // which back() would be undefined.
    if (!validHost(host)) return std::nullopt;
    if (port.empty() && authority.back() == ':') return std::nullopt;
    if (!port.empty() && !validPort(port)) return std::nullopt;
    std::string result = std::string(scheme) + "://" + std::string(host);
    if (!port.empty() && port != known->defaultPort) result += ":" + std::string(port);
    return result;
}

OriginList OriginList::parse(std::istream& in) {
    OriginList list;
    std::string line;
    while (std::getline(in, line)) {
        std::string_view content = line;
        // The comment is cut before trimming, so spaces in front of '#' go too. Without a '#',
        // find gives npos and substr keeps the whole line.
        content = trimmed(content.substr(0, content.find('#')));
        if (content.empty()) continue;
        if (auto origin = normaliseOrigin(content)) {
            if (!list.allows(*origin)) list.origins_.push_back(std::move(*origin));
        } else {
            // content is a view into line, which the next getline overwrites; the list stores its
            // own string.
            list.rejected_.emplace_back(content);
        }
    }
    return list;
}

OriginList OriginList::load(const std::filesystem::path& file) {
    std::ifstream in(file);
    // A file that cannot be opened allows no origin, the same as a missing one.
    if (!in) return {};
    return parse(in);
}

// The match is exact, so the argument must already be in normal form.
bool OriginList::allows(std::string_view origin) const {
    return std::find(origins_.begin(), origins_.end(), origin) != origins_.end();
}

OriginsFile::Stamp OriginsFile::look() const {
    std::error_code code;
    Stamp stamp;
    stamp.exists = std::filesystem::exists(file_, code);
    if (!stamp.exists) return stamp;
    stamp.written = std::filesystem::last_write_time(file_, code);
    stamp.size = std::filesystem::file_size(file_, code);
    if (code) stamp.size = 0;
    return stamp;
}

std::optional<OriginList> OriginsFile::changed(bool force) {
    // The stamp is taken before the file is read. A change made in between then differs from the
    // stored stamp and is picked up by the next call; the other order could miss it.
    const Stamp now = look();
    if (!force && seen_ && *seen_ == now) return std::nullopt;
    seen_ = now;
    return OriginList::load(file_);
}

bool appendOrigin(const std::filesystem::path& file, const std::string& origin, std::string& error) {
    // Compares exact text, so pass the origin in normal form or a second spelling of a listed one
    // is appended.
    if (OriginList::load(file).allows(origin)) return true;
    if (!makeFolder(file.parent_path(), error)) return false;
    std::ofstream out(file, std::ios::app);
    out << origin << '\n';
    out.close();
    if (!out) {
        error = "cannot write " + file.string();
        return false;
    }
    return true;
}

std::string generateToken() {
    // std::random_device reads the system's random source (getrandom or
    // /dev/urandom on Linux, rand_s on Windows).
    std::random_device source;
    // The distribution is over int because the standard does not allow character types here.
    std::uniform_int_distribution<int> byte(0, 255);
    std::ostringstream text;
    text << std::hex;
    for (std::size_t i = 0; i < kTokenBytes; ++i) {
        const int value = byte(source);
        // Writing the two halves separately keeps leading zeros: 10 gives "0a". Written whole it
        // would give "a", and the token would be too short for isWellFormedToken.
        text << (value >> 4) << (value & 0xF);
    }
    return text.str();
}

bool isWellFormedToken(std::string_view text) {
    return text.size() == 2 * kTokenBytes && allOf(text, isHexDigit);
}

std::optional<std::string> readToken(const std::filesystem::path& file, std::string& error) {
    std::ifstream in(file);
    if (!in) {
        error = "no token in " + file.string() + " (it is made at the first start of the agent)";
        return std::nullopt;
    }
    std::string line;
    std::getline(in, line);
    // Only the first line counts, and trimming removes the line end or spaces an editor may have
    // added.
    const std::string token(trimmed(line));
    if (!isWellFormedToken(token)) {
        error = file.string() + " does not hold a token; remove it and start the agent to make a new one";
        return std::nullopt;
    }
    return token;
}

std::optional<std::string> loadOrCreateToken(const std::filesystem::path& file, std::string& error) {
    std::error_code code;
    // On POSIX systems, if two first starts both get past this test, the exclusive create in
    // writeOwnerOnlyFile lets one succeed and the other report an error.
    if (std::filesystem::exists(file, code)) return readToken(file, error);
    if (!makeFolder(file.parent_path(), error)) return std::nullopt;
    const std::string token = generateToken();
    if (!writeOwnerOnlyFile(file, token + "\n", error)) return std::nullopt;
    return token;
}

bool replaceFile(const std::filesystem::path& target, const std::string& text, std::string& error) {
    std::filesystem::path temporary = target;
    // += adds to the file name without a separator: "status" becomes "status.new" in the same
    // folder.
    temporary += ".new";
    std::error_code ignored;
    {
        // The inner block closes the stream before the rename, because Windows may refuse to
        // rename an open file.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Without the flush, a full disk might show only when the stream closes, after the test.
        out.flush();
        if (!out) {
            error = "cannot write " + temporary.string() + ": " + std::strerror(errno);
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    // A failed rename leaves the target as it was, and just the temporary file is cleared away.
    std::error_code renamed;
    std::filesystem::rename(temporary, target, renamed);
    if (renamed) {
        error = "cannot replace " + target.string() + ": " + renamed.message();
        std::filesystem::remove(temporary, ignored);
        return false;
    }
    return true;
}

}  // namespace norvik::agent
