// The small interface between the reader link and a platform's HID stack.
// One implementation per backend: hidraw (Linux), SetupAPI (Windows) and the
// virtual HID interfaces (sockets on Linux, named pipes on Windows); tests
// plug in a fake of their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "link/platform/system_error.h"

namespace norvik::link {

constexpr int kReportSize = 20;
constexpr int kMaxInterfaceMembers = 128;

// An open handle of a backend; kNoHandle when absent.
using HidHandle = std::intptr_t;
constexpr HidHandle kNoHandle = -1;

// Called with the device path of each interface a walk finds; true stops
// the walk (the encoder is found and in use). It refers to the caller's
// callable, which outlives the walk, so that a walk allocates nothing.
class InterfaceVisitor {
public:
    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, InterfaceVisitor>>>
    InterfaceVisitor(F&& visit)  // NOLINT: implicit on purpose, from a lambda
        : callable_(const_cast<void*>(static_cast<const void*>(&visit))),
          call_([](void* callable, const std::string& path) -> bool {
              return (*static_cast<std::remove_reference_t<F>*>(callable))(path);
          }) {}

    bool operator()(const std::string& path) const { return call_(callable_, path); }

private:
    void* callable_;
    bool (*call_)(void* callable, const std::string& path);
};

// How a walk over the interfaces ended, for the cause of a connect that
// found nothing. A default WalkEnd is a walk that went through the list.
struct WalkEnd {
    bool listed = true;        // false: the list itself could not be read (error says why)
    int undeliveredPath = -1;  // the walk ended at this member: the system did not deliver its path
    SystemError error;         // why the list could not be read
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

    // Visits the interfaces present now, in the backend's own order, at most
    // the first kMaxInterfaceMembers, until `visit` returns true; whatever
    // the walk holds is released before it returns. Which entries count as
    // interfaces, and which of them the walk passes over or ends at, is the
    // backend's own rule. A list that cannot be read visits nothing and gives
    // listed = false with the system's reason; a member whose path the system
    // does not deliver ends the walk and gives its place in undeliveredPath.
    virtual WalkEnd walkInterfaces(const InterfaceVisitor& visit) = 0;

    // Read-write, synchronous handle: every write goes through it.
    // kNoHandle when it cannot be opened (lastError() says why).
    virtual HidHandle openDevice(const std::string& path) = 0;
    // The identifiers of an open device into `out`; false, with `out` as it
    // was, when they cannot be read.
    virtual bool attributes(HidHandle device, HidAttributes& out) = 0;
    // Second, read-only handle (overlapped on Windows): every read goes through
    // it and it queues the input reports that arrive from now on. kNoHandle
    // when it cannot be opened (lastError() says why).
    virtual HidHandle openReadHandle(const std::string& path) = 0;
    // The identifiers of the interface at `path`, learnt without opening it
    // for reading and writing (sysfs; a handle without access rights), so
    // that an encoder which cannot be opened is told from another device;
    // std::nullopt where the backend cannot tell. By default what the list
    // names (listedIds).
    virtual std::optional<HidAttributes> identify(const std::string& path) { return listedIds(path); }
    // The identifiers that the list of interfaces itself names for `path`
    // (sysfs), read without opening anything, so that a walk opens no device
    // but the encoder; std::nullopt where only an open device tells them.
    virtual std::optional<HidAttributes> listedIds(const std::string& /*path*/) { return std::nullopt; }

    // One output report; false when it did not go out whole (lastError()
    // says why).
    virtual bool write(HidHandle device, const std::uint8_t* report) = 0;
    // One input report into `report` within waitMs, under the read contract
    // above; a wait of 0 takes only a report queued already. Failed sets
    // lastError().
    virtual ReadOutcome read(HidHandle readHandle, std::uint8_t* report, int waitMs) = 0;
    // Abandons a read that timed out and lets the cancellation complete;
    // nothing to report when it fails (the handle is closed next).
    virtual void cancel(HidHandle readHandle) = 0;
    // Closes a handle of this backend; nothing to report when it fails.
    virtual void close(HidHandle handle) = 0;

    // Whether `handle`, opened on `path` for an earlier export, may serve the
    // next one: it still reaches the device that is at `path` now (the same
    // node or socket file, not one made since) and has not hung up. Backends
    // that connect afresh at every export (Windows) answer false, the default.
    virtual bool stillServes(HidHandle /*handle*/, const std::string& /*path*/) { return false; }

    // The reason for the last failed open, write or read.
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

// Virtual HID interfaces: the entries of one directory (sockets on Linux,
// files naming named pipes on Windows).
HidPlatform& virtualHidPlatform(const std::string& directory);

}  // namespace norvik::link
