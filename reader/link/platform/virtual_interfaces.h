// What the two forms of virtual HID interfaces share (hid_virtual.cpp:
// sockets; hid_virtual_windows.cpp: named pipes): the walk order of the
// directory's entries, the read of one input report among the device's
// messages, and one backend per directory.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/platform/hid_platform.h"

namespace norvik::link::virtual_hid {

// One message from the device, or why none came.
struct Message {
    enum Kind { Arrived, TimedOut, Closed } kind;
    std::size_t length;  // of an arrived message; longer than the buffer when it was cut
};

// The entries but . and .., in plain byte order (std::string compares like
// memcmp: unsigned bytes, no locale), at most the first kMaxInterfaceMembers.
inline std::vector<std::string> walkOrder(std::vector<std::string> names) {
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& name) { return name == "." || name == ".."; }),
                names.end());
    std::sort(names.begin(), names.end());
    if (names.size() > static_cast<std::size_t>(kMaxInterfaceMembers)) names.resize(kMaxInterfaceMembers);
    return names;
}

// One input report into `report` (the read contract of hid_platform.h):
// `receive(buffer, capacity)` brings the next message within what is left
// of the wait; a message of another length is no input report, and the wait
// goes on. The buffer is one byte longer than a report, so that a longer
// message shows as such.
template <class Receive>
ReadOutcome readReport(Receive&& receive, std::uint8_t* report) {
    std::uint8_t message[kReportSize + 1];
    for (;;) {
        const Message got = receive(message, sizeof message);
        if (got.kind == Message::TimedOut) return ReadOutcome::TimedOut;
        if (got.kind == Message::Closed) return ReadOutcome::Failed;
        if (got.length == static_cast<std::size_t>(kReportSize)) {
            std::memcpy(report, message, kReportSize);
            return ReadOutcome::Report;
        }
    }
}

// One backend per directory, kept for the life of the process, so a handle
// opened under one directory is still closed by the backend that opened it.
template <class Platform, class Lock>
HidPlatform& backendFor(const std::string& directory) {
    static Lock lock;
    static std::map<std::string, std::unique_ptr<Platform>> platforms;
    std::lock_guard<Lock> guard(lock);
    auto& platform = platforms[directory];
    if (!platform) platform = std::make_unique<Platform>(directory);
    return *platform;
}

}  // namespace norvik::link::virtual_hid
