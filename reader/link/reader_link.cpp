#include "link/reader_link.h"

#include <cstdlib>
#include <string>

#include "NorvikReader.h"
#include "link/connect_cause.h"
#include "link/platform/monotonic_clock.h"
#include "link/platform/process_id.h"
#include "link/trace.h"

namespace norvik::link {

std::uint32_t HidPlatform::nowMs() { return monotonicMilliseconds(); }

ReaderLink& ReaderLink::instance() {
    static ReaderLink link;
    return link;
}

// The virtual interfaces are chosen afresh at every connect, so a host can
// switch between them and the native stack without reloading the library.
HidPlatform& ReaderLink::choosePlatform() {
    if (override_ != nullptr) return *override_;
    const char* dir = std::getenv("NORVIK_VIRTUAL_HID_DIR");
    if (dir != nullptr && *dir != '\0') return virtualHidPlatform(dir);
    return nativeHidPlatform();
}

void ReaderLink::closeHandles() {
    if (platform_ != nullptr) {
        if (device_ != kNoHandle) platform_->close(device_);
        if (read_ != kNoHandle) platform_->close(read_);
    }
    device_ = kNoHandle;
    read_ = kNoHandle;
    path_.clear();
    keeps_ = false;
    keptUnwritten_ = false;
}

// The last connect's connection may serve this one only from the same
// backend, whole (no missed reply or CloseReader closed its device handle),
// and in the process that opened it: a forked child shares its parent's
// descriptors, and closes its copies unused.
bool ReaderLink::mayKeep(const HidPlatform& hid) const {
    return keeps_ && platform_ == &hid && device_ != kNoHandle && read_ != kNoHandle &&
           openedBy_ == currentProcessId();
}

namespace {

// The order in which a passed-over encoder names the cause: the more it
// tells the installer, the later.
int weight(ConnectReport::PassedOver why) { return static_cast<int>(why); }

bool sameIds(const HidAttributes& ids, std::uint16_t vendorId, std::uint16_t productId) {
    return ids.vendorId == vendorId && ids.productId == productId;
}

}  // namespace

// Keeps the weightiest reason for which an encoder was passed over.
void ReaderLink::passOver(ConnectReport::PassedOver why, const std::string& path, const SystemError& error) {
    if (weight(why) <= weight(connect_.passedOver)) return;
    connect_.passedOver = why;
    connect_.path = path;
    connect_.error = error;
}

// One interface of the walk: true when it is the encoder, connected (and
// locked where it can be); otherwise what passed it over is noted. Another
// device that the list names is passed over unopened.
bool ReaderLink::tryInterface(HidPlatform& hid, const std::string& path, std::uint16_t vendorId,
                              std::uint16_t productId) {
    if (keeps_ && path == path_) {
        if (hid.stillServes(device_, path) && hid.stillServes(read_, path)) return useKept(hid, path);
        closeHandles();  // gone, or another device at its path: connect afresh
    }
    const std::optional<HidAttributes> listed = hid.listedIds(path);
    if (listed && !sameIds(*listed, vendorId, productId)) return false;

    const HidHandle device = hid.openDevice(path);
    if (device == kNoHandle) {
        // Told from another device by the identifiers the backend reads
        // without opening it, or, where it cannot, by a refused permission.
        const SystemError error = hid.lastError();
        const std::optional<HidAttributes> ids = hid.identify(path);
        if (ids ? sameIds(*ids, vendorId, productId) : error.denied)
            passOver(ConnectReport::PassedOver::Unopened, path, error);
        return false;
    }
    HidAttributes attributes;
    const bool encoder = hid.attributes(device, attributes) && sameIds(attributes, vendorId, productId);
    if (encoder && attributes.inputReportSize != kReportSize) {
        passOver(ConnectReport::PassedOver::ReportSize, path, {});
        connect_.reportSize = attributes.inputReportSize;
    }
    if (encoder && attributes.inputReportSize == kReportSize && lockEncoder(hid, path)) {
        connected(hid, device, path);
        return true;
    }
    hid.close(device);
    return false;
}

// The kept connection, locked like a fresh one. One that another process
// keeps locked for the whole wait is closed and passed over.
bool ReaderLink::useKept(HidPlatform& hid, const std::string& path) {
    if (!lockEncoder(hid, path)) {
        closeHandles();
        return false;
    }
    connect_.kept = true;
    keptUnwritten_ = true;
    return true;
}

// A fresh connection: the device handle, and the read handle opened after
// the lock was taken, so that it queues no reply meant for another process.
// It replaces the kept one, which another encoder won the walk from.
void ReaderLink::connected(HidPlatform& hid, HidHandle device, const std::string& path) {
    closeHandles();
    device_ = device;
    read_ = hid.openReadHandle(path);
    readHandleError_ = read_ == kNoHandle ? hid.lastError() : SystemError{};
    path_ = path;
    openedBy_ = currentProcessId();
    keeps_ = read_ != kNoHandle && hid.stillServes(device_, path) && hid.stillServes(read_, path);
}

bool ReaderLink::findReader(std::uint16_t vendorId, std::uint16_t productId) {
    HidPlatform& hid = choosePlatform();
    if (!mayKeep(hid)) closeHandles();
    platform_ = &hid;
    connect_ = ConnectReport{};
    connect_.vendorId = vendorId;
    connect_.productId = productId;

    bool found = false;
    const WalkEnd walk = hid.walkInterfaces([&](const std::string& path) {
        ++connect_.looked;
        found = tryInterface(hid, path, vendorId, productId);
        return found;
    });
    connect_.listed = walk.listed;
    if (!walk.listed) connect_.error = walk.error;
    if (!found) {
        closeHandles();  // a kept connection the walk did not reach again
        // A walk that found the encoder never reached an undelivered path.
        connect_.undeliveredPath = walk.undeliveredPath;
        connect_.where = hid.where();
        setConnectCause(connect_);
    }
    return found;
}

// Taken before the read handle opens, so that it queues no reply meant for
// another process. An encoder that another process keeps locked for the
// whole wait is passed over like one that cannot be opened; one that cannot
// be locked at all is used unlocked.
bool ReaderLink::lockEncoder(HidPlatform& hid, const std::string& path) {
    if (exportDepth_ == 0) return true;  // outside an export nothing would release it
    const std::string name = hid.lockName(path);
    if (name.empty()) return true;
    SystemError error;
    switch (encoderLock_.acquire(name, lockWaitMs_, error)) {
        case LockOutcome::Taken:
            return true;
        case LockOutcome::Unavailable:
            connect_.lockError = error;
            return true;
        case LockOutcome::Busy:
            break;
    }
    passOver(ConnectReport::PassedOver::Busy, path, error);
    connect_.lockWaitMs = lockWaitMs_;
    return false;
}

void ReaderLink::endExport() {
    if (exportDepth_ > 0 && --exportDepth_ == 0) encoderLock_.release();
}

namespace {

// What is left of a wait of waitMs that began at `start`, never below 0.
int remainingMs(std::uint32_t start, int waitMs, std::uint32_t now) {
    const std::uint32_t elapsed = now - start;
    return elapsed >= static_cast<std::uint32_t>(waitMs) ? 0 : waitMs - static_cast<int>(elapsed);
}

}  // namespace

// A reply that missed its wait may still come, to every handle open on the
// encoder then, and the next command may well be the same one: its reply
// could not be told from the late one. So whatever arrives until
// kLateReplySettleMs after the missed reply is thrown away before the next
// command goes out, by any export on any thread (the link is the process's
// one). Paid only after a missed reply, and only for what is left of it.
void ReaderLink::settleAfterMissedReply() {
    if (!replyMissed_) return;
    replyMissed_ = false;
    if (read_ == kNoHandle) return;
    Report late;
    for (int waitMs = remainingMs(missedAtMs_, kLateReplySettleMs, platform_->nowMs()); waitMs > 0;
         waitMs = remainingMs(missedAtMs_, kLateReplySettleMs, platform_->nowMs())) {
        const ReadOutcome outcome = platform_->read(read_, late.data(), waitMs);
        if (outcome == ReadOutcome::TimedOut) platform_->cancel(read_);
        if (outcome != ReadOutcome::Report) return;  // settled; a failed read shows in the exchange
        traceReport(NORVIK_TRACE_RECEIVED, late);
        ++exchange_.discarded;
    }
}

namespace {

// More than either queue of a kept connection holds between two exports
// (hidraw keeps 64 reports a handle); a device that sends without end
// cannot hold an export here.
constexpr int kMostQueuedReports = 1024;

}  // namespace

// Every handle open on the encoder gets a copy of every input report
// (hidraw, the virtual sockets): a kept connection's queues hold the replies
// to other processes' commands since the last export. Read and dropped
// under the encoder lock before each exchange, not traced: they are not
// this process's. The device handle's queue too, so that it never fills.
void ReaderLink::dropQueuedReports() {
    if (!keeps_) return;
    Report queued;
    for (const HidHandle handle : {read_, device_}) {
        if (handle == kNoHandle) continue;
        for (int n = 0; n < kMostQueuedReports; ++n) {
            const ReadOutcome outcome = platform_->read(handle, queued.data(), 0);
            if (outcome == ReadOutcome::TimedOut) platform_->cancel(handle);
            if (outcome != ReadOutcome::Report) break;  // a failed read shows in the exchange
            ++exchange_.dropped;
        }
    }
}

// The connect saw the kept connection whole, but the encoder may have gone
// since: a first write on it that failed because it hung up (or another
// device took its path) went nowhere, and may go out once on a fresh connect.
bool ReaderLink::goneSinceConnect() {
    const bool gone = keptUnwritten_ && !platform_->stillServes(device_, path_);
    keptUnwritten_ = false;
    return gone;
}

void ReaderLink::sendCommand() {
    exchange_ = ExchangeReport{};
    exchange_.command = command_[1];
    if (platform_ == nullptr || device_ == kNoHandle) {
        exchange_.outcome = ExchangeReport::Outcome::NotSent;
        return;
    }
    dropQueuedReports();
    settleAfterMissedReply();
    traceReport(NORVIK_TRACE_SENT, command_);
    if (platform_->write(device_, command_.data())) {
        keptUnwritten_ = false;
        return;
    }
    SystemError failed = platform_->lastError();
    if (goneSinceConnect() && findReader(connect_.vendorId, connect_.productId)) {
        if (platform_->write(device_, command_.data())) return;
        failed = platform_->lastError();
    }
    exchange_.outcome = ExchangeReport::Outcome::NotSent;
    exchange_.error = failed;
}

// The device handle is closed; the next exchange settles first unless the
// command never went out (then no reply can come late).
void ReaderLink::missedReply(ExchangeReport::Outcome outcome) {
    if (outcome != ExchangeReport::Outcome::NotSent) {
        replyMissed_ = true;
        missedAtMs_ = platform_ != nullptr ? platform_->nowMs() : monotonicMilliseconds();
        exchange_.outcome = outcome;
    }
    closeDevice();
}

void ReaderLink::receiveReply(std::optional<std::uint8_t> echo) {
    reply_.fill(kFillByte);
    if (exchange_.outcome == ExchangeReport::Outcome::NotSent) {
        missedReply(ExchangeReport::Outcome::NotSent);
        return;
    }
    if (platform_ == nullptr || read_ == kNoHandle) {
        exchange_.error = readHandleError_;
        missedReply(ExchangeReport::Outcome::Disconnected);
        return;
    }

    const std::uint32_t start = platform_->nowMs();
    int waitMs = kReplyWaitMs;
    Report incoming;
    for (;;) {
        incoming.fill(kFillByte);
        const ReadOutcome outcome = platform_->read(read_, incoming.data(), waitMs);
        if (outcome == ReadOutcome::TimedOut) {
            platform_->cancel(read_);
            missedReply(ExchangeReport::Outcome::NoReply);
            return;
        }
        if (outcome == ReadOutcome::Failed) {  // the device went away
            exchange_.error = platform_->lastError();
            missedReply(ExchangeReport::Outcome::Disconnected);
            return;
        }
        traceReport(NORVIK_TRACE_RECEIVED, incoming);
        if (!echo || incoming[kEchoByte] == *echo) {
            reply_ = incoming;
            exchange_.outcome = ExchangeReport::Outcome::Replied;
            return;
        }
        // Set aside; once the deadline has passed, a read that takes only
        // what is queued already is the last.
        ++exchange_.setAside;
        if (waitMs == 0) break;
        waitMs = remainingMs(start, kReplyWaitMs, platform_->nowMs());
    }
    missedReply(ExchangeReport::Outcome::NoReply);
}

void ReaderLink::closeDevice() {
    if (platform_ != nullptr && device_ != kNoHandle) platform_->close(device_);
    device_ = kNoHandle;
}

// A connection that the next export would take over is closed whole: no
// handle stays open past CloseReader.
void ReaderLink::closeReader() {
    if (keeps_) {
        closeHandles();
    } else {
        closeDevice();
    }
}

}  // namespace norvik::link
