// Preloaded by norvik_first_paint into the program it times: notes the first
// flush of a window's backing store to the screen as one line on standard
// error, "first-flush SECONDS" (the monotonic clock, as the launcher's).
// Qt's painting log would say the same, but it writes several lines for
// every control painted, which slows a form of many controls more than a
// bare window and so would weigh on the comparison it serves.
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <QBackingStore>
#include <QPoint>
#include <QRegion>
#include <QWindow>

#include <atomic>
#include <cstdio>

namespace {

using Flush = void (*)(QBackingStore*, const QRegion&, QWindow*, const QPoint&);

// The library's own definition, which this one stands in front of.
Flush libraryFlush() {
    static const auto flush =
        reinterpret_cast<Flush>(::dlsym(RTLD_NEXT, "_ZN13QBackingStore5flushERK7QRegionP7QWindowRK6QPoint"));
    return flush;
}

void noteFirstFlush() {
    static std::atomic<bool> noted{false};
    if (noted.exchange(true)) return;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    char line[64];
    const int length = std::snprintf(line, sizeof line, "first-flush %lld.%09ld\n", static_cast<long long>(now.tv_sec),
                                     now.tv_nsec);
    if (length > 0) (void)!::write(STDERR_FILENO, line, static_cast<std::size_t>(length));
}

}  // namespace

void QBackingStore::flush(const QRegion& region, QWindow* window, const QPoint& offset) {
    const Flush original = libraryFlush();
    if (original != nullptr) original(this, region, window, offset);
    noteFirstFlush();
}
