#include "link/reader_link.h"

#include <cstdlib>
#include <string>

#include "NorvikReader.h"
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
#if !defined(_WIN32)
    const char* dir = std::getenv("NORVIK_VIRTUAL_HID_DIR");
    if (dir != nullptr && *dir != '\0') return virtualHidPlatform(dir);
#endif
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
            attributes.productId == productId) {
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

void ReaderLink::sendCommand() {
    if (platform_ == nullptr || device_ == kNoHandle) return;
    traceReport(NORVIK_TRACE_SENT, command_);
    platform_->write(device_, command_.data());
}

void ReaderLink::receiveReply() {
    reply_.fill(kFillByte);
    if (platform_ == nullptr || read_ == kNoHandle) return;

    Report incoming;
    incoming.fill(kFillByte);
    switch (platform_->read(read_, incoming.data(), kReplyWaitMs)) {
        case ReadOutcome::Report:
            reply_ = incoming;
            traceReport(NORVIK_TRACE_RECEIVED, reply_);
            break;
        case ReadOutcome::TimedOut:
            platform_->cancel(read_);
            closeDevice();
            break;
        case ReadOutcome::Failed:
            // The device went away: a missed reply, as after a time-out.
            closeDevice();
            break;
    }
}

void ReaderLink::closeDevice() {
    if (platform_ != nullptr && device_ != kNoHandle) platform_->close(device_);
    device_ = kNoHandle;
}

void ReaderLink::resetForTesting() {
    closeHandles();
    platform_ = nullptr;
    command_.fill(0);
    reply_.fill(0);
}

}  // namespace norvik::link
