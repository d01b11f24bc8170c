#include "link/reader_link.h"

#include <cstdlib>
#include <string>

#include "NorvikReader.h"
#include "link/platform/monotonic_clock.h"
#include "link/reply_check.h"
#include "link/trace.h"

namespace norvik::link {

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

bool ReaderLink::findReader(std::uint16_t vendorId, std::uint16_t productId) {
    closeHandles();
    HidPlatform& hid = choosePlatform();
    platform_ = &hid;

    hid.beginEnumeration();
    std::string path;
    bool found = false;
    for (int index = 0; index < kMaxInterfaceMembers && !found; ++index) {
        const MemberLookup lookup = hid.member(index, path);
        if (lookup == MemberLookup::DetailFailed) break;
        if (lookup != MemberLookup::Found) continue;

        const HidHandle device = hid.openDevice(path);
        if (device == kNoHandle) continue;
        HidAttributes attributes;
        if (hid.attributes(device, attributes) && attributes.vendorId == vendorId &&
            attributes.productId == productId && lockEncoder(hid, path)) {
            device_ = device;
            read_ = hid.openReadHandle(path);
            found = true;
        } else {
            hid.close(device);
        }
    }
    hid.endEnumeration();
    return found;
}

// Taken before the read handle opens, so that it queues no reply meant for
// another process. An encoder that another process keeps locked for the
// whole wait is passed over like one that cannot be opened.
bool ReaderLink::lockEncoder(HidPlatform& hid, const std::string& path) {
    if (exportDepth_ == 0) return true;  // outside an export nothing would release it
    const std::string name = hid.lockName(path);
    if (name.empty()) return true;
    return encoderLock_.acquire(name) != LockOutcome::Busy;
}

void ReaderLink::endExport() {
    if (exportDepth_ > 0 && --exportDepth_ == 0) encoderLock_.release();
}

void ReaderLink::sendCommand() {
    if (platform_ == nullptr || device_ == kNoHandle) return;
    traceReport(NORVIK_TRACE_SENT, command_);
    platform_->write(device_, command_.data());
}

namespace {

// What is left of the reply wait that began at `start`, never below 0.
int remainingWaitMs(std::uint32_t start) {
    const std::uint32_t elapsed = monotonicMilliseconds() - start;
    return elapsed >= static_cast<std::uint32_t>(kReplyWaitMs) ? 0 : kReplyWaitMs - static_cast<int>(elapsed);
}

}  // namespace

void ReaderLink::receiveReply(std::optional<std::uint8_t> echo) {
    reply_.fill(kFillByte);
    if (platform_ == nullptr || read_ == kNoHandle) return;

    const std::uint32_t start = monotonicMilliseconds();
    int waitMs = kReplyWaitMs;
    Report incoming;
    for (;;) {
        incoming.fill(kFillByte);
        const ReadOutcome outcome = platform_->read(read_, incoming.data(), waitMs);
        if (outcome == ReadOutcome::TimedOut) platform_->cancel(read_);
        // Timed out, or the device went away: a missed reply.
        if (outcome != ReadOutcome::Report) break;
        traceReport(NORVIK_TRACE_RECEIVED, incoming);
        if (!echo || incoming[kEchoByte] == *echo) {
            reply_ = incoming;
            return;
        }
        // Set aside; once the deadline has passed, a read that takes only
        // what is queued already is the last.
        if (waitMs == 0) break;
        waitMs = remainingWaitMs(start);
    }
    closeDevice();
}

void ReaderLink::closeDevice() {
    if (platform_ != nullptr && device_ != kNoHandle) platform_->close(device_);
    device_ = kNoHandle;
}

void ReaderLink::resetForTesting() {
    closeHandles();
    encoderLock_.release();
    exportDepth_ = 0;
    platform_ = nullptr;
    command_.fill(0);
    reply_.fill(0);
}

}  // namespace norvik::link
