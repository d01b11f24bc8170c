// The small interface between the reader link and a platform's HID stack.
// One implementation per backend: hidraw (Linux), SetupAPI (Windows) and the
// virtual HID sockets; tests plug in a fake of their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "link/platform/system_error.h"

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

// Every backend keeps one read contract: a read brings exactly one 20-byte
// input report, or it fails; a message of another length is passed over
// (the wait goes on) where the backend can tell messages apart, and is a
// failed read where it cannot. A partial or padded report never comes back.
enum class ReadOutcome {
    Report,    // one 20-byte report arrived within the wait
    TimedOut,  // nothing came within the wait; the read is still pending
    Failed,    // the read ended at once (device gone, handle broken, a report of another length)
};

struct HidAttributes {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    // The length of the device's input reports, report identifier included.
    // Windows reads it from the device's capabilities; the other backends
    // only ever deliver 20-byte reports.
    int inputReportSize = kReportSize;
};

class HidPlatform {
public:
    virtual ~HidPlatform() = default;

    // The interfaces present now. The set is released by endEnumeration.
    // False when the list itself could not be read (lastError() says why);
    // there are no members then.
    virtual bool beginEnumeration() = 0;
    virtual MemberLookup member(int index, std::string& path) = 0;
    virtual void endEnumeration() = 0;

    // Read-write, synchronous handle: every write goes through it.
    // kNoHandle when it cannot be opened (lastError() says why).
    virtual HidHandle openDevice(const std::string& path) = 0;
    // False when the identifiers cannot be read.
    virtual bool attributes(HidHandle device, HidAttributes& out) = 0;
    // Second, read-only handle (overlapped on Windows): every read goes through
    // it and it queues the input reports that arrive from now on. kNoHandle
    // when it cannot be opened (lastError() says why).
    virtual HidHandle openReadHandle(const std::string& path) = 0;
    // The identifiers of the interface at `path`, learnt without opening it
    // for reading and writing (sysfs; a handle without access rights), so
    // that an encoder which cannot be opened is told from another device;
    // std::nullopt where the backend cannot tell.
    virtual std::optional<HidAttributes> identify(const std::string& /*path*/) { return std::nullopt; }

    // One output report; false when it did not go out whole (lastError()
    // says why).
    virtual bool write(HidHandle device, const std::uint8_t* report) = 0;
    // One input report into `report` within waitMs, under the read contract
    // above; Failed sets lastError().
    virtual ReadOutcome read(HidHandle readHandle, std::uint8_t* report, int waitMs) = 0;
    // Abandons a read that timed out and lets the cancellation complete.
    virtual void cancel(HidHandle readHandle) = 0;
    virtual void close(HidHandle handle) = 0;

    // The reason for the last failed enumeration, open, write or read.
    virtual SystemError lastError() const = 0;

    // What the cross-process encoder lock of the interface at `path` locks
    // (link/encoder_lock.h): the device path itself unless a backend says
    // otherwise; empty for no lock.
    virtual std::string lockName(const std::string& path) { return path; }

    // Where the walk looks, in words that follow "HID interfaces", for the
    // cause of a connect that found nothing: empty for the system's own.
    virtual std::string where() const { return {}; }

    // The clock that read waits run on: the monotonic clock (a test's fake
    // may run one of its own).
    virtual std::uint32_t nowMs();
};

// The platform's own HID stack (hidraw or SetupAPI).
HidPlatform& nativeHidPlatform();

#if !defined(_WIN32)
// Virtual HID interfaces: the sockets of one directory.
HidPlatform& virtualHidPlatform(const std::string& directory);
#endif

}  // namespace norvik::link
