#include "link/reader_link.h"

#include <cstdlib>
#include <string>

#include "NorvikReader.h"
#include "link/connect_cause.h"
#include "link/platform/monotonic_clock.h"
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
}

namespace {

// The order in which a passed-over encoder names the cause: the more it
// tells the installer, the later.
int weight(ConnectReport::PassedOver why) { return static_cast<int>(why); }

}  // namespace

// Keeps the weightiest reason for which an encoder was passed over.
void ReaderLink::passOver(ConnectReport::PassedOver why, const std::string& path, const SystemError& error) {
    if (weight(why) <= weight(connect_.passedOver)) return;
    connect_.passedOver = why;
    connect_.path = path;
    connect_.error = error;
}

// One interface of the walk: true when it is the encoder, opened (and
// locked where it can be); otherwise what passed it over is noted.
bool ReaderLink::tryInterface(HidPlatform& hid, const std::string& path, std::uint16_t vendorId,
                              std::uint16_t productId) {
    const HidHandle device = hid.openDevice(path);
    if (device == kNoHandle) {
        // Told from another device by the identifiers the backend reads
        // without opening it, or, where it cannot, by a refused permission.
        const SystemError error = hid.lastError();
        const std::optional<HidAttributes> ids = hid.identify(path);
        if (ids ? ids->vendorId == vendorId && ids->productId == productId : error.denied)
            passOver(ConnectReport::PassedOver::Unopened, path, error);
        return false;
    }
    HidAttributes attributes;
    const bool encoder = hid.attributes(device, attributes) && attributes.vendorId == vendorId &&
                         attributes.productId == productId;
    if (encoder && attributes.inputReportSize != kReportSize) {
        passOver(ConnectReport::PassedOver::ReportSize, path, {});
        connect_.reportSize = attributes.inputReportSize;
    }
    if (encoder && attributes.inputReportSize == kReportSize && lockEncoder(hid, path)) {
        device_ = device;
        read_ = hid.openReadHandle(path);
        readHandleError_ = read_ == kNoHandle ? hid.lastError() : SystemError{};
        return true;
    }
    hid.close(device);
    return false;
}

bool ReaderLink::findReader(std::uint16_t vendorId, std::uint16_t productId) {
    closeHandles();
    HidPlatform& hid = choosePlatform();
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

void ReaderLink::sendCommand() {
    exchange_ = ExchangeReport{};
    exchange_.command = command_[1];
    if (platform_ == nullptr || device_ == kNoHandle) {
        exchange_.outcome = ExchangeReport::Outcome::NotSent;
        return;
    }
    settleAfterMissedReply();
    traceReport(NORVIK_TRACE_SENT, command_);
    if (!platform_->write(device_, command_.data())) {
        exchange_.outcome = ExchangeReport::Outcome::NotSent;
        exchange_.error = platform_->lastError();
    }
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

void ReaderLink::resetForTesting() {
    closeHandles();
    encoderLock_.release();
    lockWaitMs_ = kEncoderLockWaitMs;
    exportDepth_ = 0;
    platform_ = nullptr;
    command_.fill(0);
    reply_.fill(0);
    connect_ = ConnectReport{};
    exchange_ = ExchangeReport{};
    readHandleError_ = SystemError{};
    replyMissed_ = false;
}

}  // namespace norvik::link
