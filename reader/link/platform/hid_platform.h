// The small interface between the reader link and a platform's HID stack.
// One implementation per backend: hidraw (Linux), SetupAPI (Windows) and the
// virtual HID interfaces (sockets on Linux, named pipes on Windows); tests
// plug in a fake of their own.
#pragma once

#include <cstdint>
#include <string>

namespace norvik::link {

constexpr int kReportSize = 20;
constexpr int kMaxInterfaceMembers = 128;

// An open handle of a backend; kNoHandle when absent.
using HidHandle = std::intptr_t;
constexpr HidHandle kNoHandle = -1;

enum class MemberLookup {
    Found,         // the member exists; its device path is set
    NoInterface,   // no interface at this index: the walk goes on
    NoMemory,      // the detail record could not be allocated: the walk goes on
    NoDetailSize,  // the size of the detail record was not learnt: the walk goes on
    DetailFailed,  // the device path was not delivered: the walk ends
};

enum class ReadOutcome {
    Report,    // 20 bytes arrived within the wait
    TimedOut,  // nothing came within the wait; the read is still pending
    Failed,    // the read ended at once (device gone, handle broken)
};

struct HidAttributes {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};

class HidPlatform {
public:
    virtual ~HidPlatform() = default;

    // The interfaces present now. The set is released by endEnumeration.
    virtual void beginEnumeration() = 0;
    virtual MemberLookup member(int index, std::string& path) = 0;
    virtual void endEnumeration() = 0;

    // Read-write, synchronous handle: every write goes through it.
    virtual HidHandle openDevice(const std::string& path) = 0;
    virtual bool attributes(HidHandle device, HidAttributes& out) = 0;
    // Second, read-only handle (overlapped on Windows): every read goes through
    // it and it queues the input reports that arrive from now on.
    virtual HidHandle openReadHandle(const std::string& path) = 0;

    // One output report; the outcome is not examined by the link.
    virtual void write(HidHandle device, const std::uint8_t* report) = 0;
    // One input report into `report` within waitMs.
    virtual ReadOutcome read(HidHandle readHandle, std::uint8_t* report, int waitMs) = 0;
    // Abandons a read that timed out and lets the cancellation complete.
    virtual void cancel(HidHandle readHandle) = 0;
    virtual void close(HidHandle handle) = 0;

    // What the cross-process encoder lock of the interface at `path` locks
    // (link/encoder_lock.h): the device path itself unless a backend says
    // otherwise; empty for no lock.
    virtual std::string lockName(const std::string& path) { return path; }
};

// The platform's own HID stack (hidraw or SetupAPI).
HidPlatform& nativeHidPlatform();

// Virtual HID interfaces: the entries of one directory (sockets on Linux,
// files naming named pipes on Windows).
HidPlatform& virtualHidPlatform(const std::string& directory);

}  // namespace norvik::link
