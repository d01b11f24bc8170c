// The settings file on Linux: /etc/norvik/reader.conf, trusted only when
// nobody but root (or the program's own user) and the file's group can
// change it, since whoever writes it decides what the wristbands are sent.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "settings/settings_file.h"

namespace norvik::settings {
namespace {

bool trustedOwner(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

// Root's or the program user's, and not writable by every user.
bool trustedEntry(const struct stat& entry) { return trustedOwner(entry.st_uid) && (entry.st_mode & S_IWOTH) == 0; }

bool trustedFolder(const char* path) {
    std::array<char, kMaxPathSize> folder{};
    std::memcpy(folder.data(), path, std::strlen(path) + 1);
    char* slash = std::strrchr(folder.data(), '/');
    if (slash == nullptr) return false;  // the places are absolute paths
    slash[slash == folder.data() ? 1 : 0] = '\0';
    struct stat entry {};
    return ::stat(folder.data(), &entry) == 0 && S_ISDIR(entry.st_mode) && trustedEntry(entry);
}

FileCheck unsafe(FileCheck check, FileProblem problem) {
    check.status = FileStatus::Unsafe;
    check.problem = problem;
    return check;
}

FileCheck unreadable(FileCheck check, int error) {
    check.status = FileStatus::Unreadable;
    check.systemError = error;
    return check;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Up to kMaxSettingsFileSize + 1 bytes (one more tells a file too large).
ssize_t readAll(int fd, char* buffer, std::size_t size) {
    std::size_t total = 0;
    while (total < size) {
        const ssize_t got = ::read(fd, buffer + total, size - total);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        total += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(total);
}

}  // namespace

SettingsPlaces settingsPlaces() {
    SettingsPlaces places;
    places.add(kSystemSettingsFile);
    return places;
}

FileCheck checkSettingsFile(const char* path) {
    FileCheck check;
    if (std::strlen(path) >= check.path.size()) return unreadable(check, ENAMETOOLONG);
    std::memcpy(check.path.data(), path, std::strlen(path) + 1);

    // No link is followed and nothing waits: a pipe or a device in the
    // file's place is refused below, not read.
    int fd = -1;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) return check;  // Missing
    if (fd < 0 && errno == ELOOP) return unsafe(check, FileProblem::NotAFile);
    if (fd < 0) return unreadable(check, errno);
    const Descriptor file(fd);

    struct stat entry {};
    if (::fstat(fd, &entry) != 0) return unreadable(check, errno);
    if (!S_ISREG(entry.st_mode)) return unsafe(check, FileProblem::NotAFile);
    if (!trustedOwner(entry.st_uid)) return unsafe(check, FileProblem::UntrustedOwner);
    if ((entry.st_mode & S_IWOTH) != 0) return unsafe(check, FileProblem::WritableByOthers);
    if (!trustedFolder(path)) return unsafe(check, FileProblem::UnsafeFolder);
    check.everyoneMayRead = (entry.st_mode & S_IROTH) != 0;

    std::array<char, kMaxSettingsFileSize + 1> text{};
    const ssize_t size = readAll(fd, text.data(), text.size());
    if (size < 0) return unreadable(check, errno);
    if (static_cast<std::size_t>(size) > kMaxSettingsFileSize) {
        check.status = FileStatus::Invalid;
        check.problem = FileProblem::TooLarge;
        return check;
    }
    parseSettingsText(text.data(), static_cast<std::size_t>(size), check);
    return check;
}

}  // namespace norvik::settings
