// The Windows HID stack: SetupAPI walks the HID interfaces, CreateFileA opens
// them, and reads are overlapped so that they can give up after a wait. Every
// system call goes through the Win32Calls table.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/platform/hid_platform.h"
#include "link/platform/system_error.h"
#include "system/win32_calls.h"

namespace norvik::link {

using system::Win32Calls;
using system::win32Calls;

namespace {

// The detail record's size field takes the size of its fixed part on the
// architecture being built: the record is byte-packed on 32-bit Windows and
// 8-byte aligned on 64-bit Windows. SetupAPI rejects any other value.
#if defined(_WIN64)
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == 8, "64-bit detail record");
#else
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == 5, "32-bit detail record");
#endif
constexpr DWORD kDetailFixedSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
constexpr std::size_t kDevicePathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);

// INVALID_HANDLE_VALUE and kNoHandle are both -1; the mapping is spelt out
// all the same.
HidHandle toHidHandle(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE ? kNoHandle : reinterpret_cast<HidHandle>(handle);
}

HANDLE toHandle(HidHandle handle) {
    return handle == kNoHandle ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(handle);
}

// The length of the device's input reports from its capabilities, report
// identifier included; 0 when they cannot be read.
int inputReportLength(HANDLE device) {
    const Win32Calls& calls = win32Calls();
    PHIDP_PREPARSED_DATA data = nullptr;
    if (!calls.getPreparsedData(device, &data)) return 0;
    HIDP_CAPS caps{};
    const bool known = calls.getCaps(data, &caps) == HIDP_STATUS_SUCCESS;
    calls.freePreparsedData(data);
    return known ? caps.InputReportByteLength : 0;
}

// A read that brought something else than one whole report.
SystemError wrongLength(DWORD count) {
    SystemError error = windowsError(ERROR_INVALID_DATA, {});
    char words[96];
    std::snprintf(words, sizeof words, "the read brought %lu bytes, not a %d-byte report",
                  static_cast<unsigned long>(count), kReportSize);
    error.words = words;
    return error;
}

struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};
using DetailRecord = std::unique_ptr<SP_DEVICE_INTERFACE_DETAIL_DATA_A, FreeDeleter>;

// What the walk finds at one member index.
enum class MemberLookup {
    Found,         // the member exists; its device path is set
    NoInterface,   // no interface at this index: the walk goes on
    NoMemory,      // the detail record could not be allocated: the walk goes on
    NoDetailSize,  // the size of the detail record was not learnt: the walk goes on
    DetailFailed,  // the device path was not delivered: the walk ends
};

class WindowsHid final : public HidPlatform {
public:
    // The HID class's present interfaces, by member index: a gap, a detail
    // record whose size is not learnt or that cannot be allocated is passed
    // over; a path that is not delivered ends the walk. The set stays open
    // while `visit` opens a member.
    WalkEnd walkInterfaces(const InterfaceVisitor& visit) override {
        const Win32Calls& calls = win32Calls();
        calls.getHidGuid(&hidGuid_);
        interfaces_ = calls.getClassDevs(&hidGuid_, nullptr, nullptr,
                                         DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        if (interfaces_ == INVALID_HANDLE_VALUE) return {false, -1, windowsError(calls.getLastError(), {})};
        WalkEnd end;
        std::string path;
        for (int index = 0; index < kMaxInterfaceMembers; ++index) {
            const MemberLookup lookup = member(index, path);
            if (lookup == MemberLookup::DetailFailed) {
                end.undeliveredPath = index;
                break;
            }
            if (lookup == MemberLookup::Found && visit(path)) break;
        }
        calls.destroyDeviceInfoList(interfaces_);
        interfaces_ = INVALID_HANDLE_VALUE;
        return end;
    }

    HidHandle openDevice(const std::string& path) override {
        const Win32Calls& calls = win32Calls();
        const HANDLE device = calls.createFile(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                               OPEN_EXISTING, 0, nullptr);
        if (device == INVALID_HANDLE_VALUE) lastError_ = windowsError(calls.getLastError(), path);
        return toHidHandle(device);
    }

    // The identifiers and the input report length of an open device.
    bool attributes(HidHandle device, HidAttributes& out) override {
        HIDD_ATTRIBUTES attributes{};
        attributes.Size = sizeof(attributes);
        if (!win32Calls().getAttributes(toHandle(device), &attributes)) return false;
        out.vendorId = attributes.VendorID;
        out.productId = attributes.ProductID;
        out.inputReportSize = inputReportLength(toHandle(device));
        return true;
    }

    // A handle without access rights reads the attributes of a device that
    // refuses to be opened for reading and writing.
    std::optional<HidAttributes> identify(const std::string& path) override {
        const Win32Calls& calls = win32Calls();
        const HANDLE probe = calls.createFile(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              OPEN_EXISTING, 0, nullptr);
        if (probe == INVALID_HANDLE_VALUE) return std::nullopt;
        HIDD_ATTRIBUTES attributes{};
        attributes.Size = sizeof(attributes);
        const bool known = calls.getAttributes(probe, &attributes) != FALSE;
        calls.closeHandle(probe);
        if (!known) return std::nullopt;
        HidAttributes ids;
        ids.vendorId = attributes.VendorID;
        ids.productId = attributes.ProductID;
        return ids;
    }

    // The reads take the input report length of the device's capabilities.
    HidHandle openReadHandle(const std::string& path) override {
        const Win32Calls& calls = win32Calls();
        const HANDLE handle = calls.createFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                               nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            lastError_ = windowsError(calls.getLastError(), path);
            return kNoHandle;
        }
        readBuffer_.assign(static_cast<std::size_t>(inputReportLength(handle)), 0);
        ensureCompletionEvent();
        return toHidHandle(handle);
    }

    // Blocking.
    bool write(HidHandle device, const std::uint8_t* report) override {
        const Win32Calls& calls = win32Calls();
        DWORD written = 0;
        if (!calls.writeFile(toHandle(device), report, kReportSize, &written, nullptr)) {
            lastError_ = windowsError(calls.getLastError(), {});
            return false;
        }
        if (written == static_cast<DWORD>(kReportSize)) return true;
        lastError_ = windowsError(ERROR_WRITE_FAULT, {});
        return false;
    }

    // On a time-out the read stays pending in readBuffer_ and the event is
    // reset by cancel(), once the cancellation has completed. A read that
    // fails, at once or on completion, or that brings anything but 20 bytes
    // is a failed read: readBuffer_ still holds the previous reply, which
    // must never pass for a new one.
    ReadOutcome read(HidHandle readHandle, std::uint8_t* report, int waitMs) override {
        const Win32Calls& calls = win32Calls();
        if (event_ == nullptr || readBuffer_.empty()) {
            lastError_ = windowsError(ERROR_INVALID_DATA, {});
            lastError_.words = "the device's input report length could not be read";
            return ReadOutcome::Failed;
        }
        const HANDLE handle = toHandle(readHandle);
        DWORD count = 0;
        if (!calls.readFile(handle, readBuffer_.data(), static_cast<DWORD>(readBuffer_.size()), &count,
                            &overlapped_)) {
            const DWORD error = calls.getLastError();
            if (error != ERROR_IO_PENDING) {
                calls.resetEvent(event_);
                lastError_ = windowsError(error, {});
                return ReadOutcome::Failed;
            }
        }
        if (calls.waitForSingleObject(event_, static_cast<DWORD>(waitMs)) != WAIT_OBJECT_0) {
            return ReadOutcome::TimedOut;
        }
        const bool completed = calls.getOverlappedResult(handle, &overlapped_, &count, FALSE) != FALSE;
        if (!completed) lastError_ = windowsError(calls.getLastError(), {});
        calls.resetEvent(event_);
        if (!completed) return ReadOutcome::Failed;
        if (count != static_cast<DWORD>(kReportSize)) {
            lastError_ = wrongLength(count);
            return ReadOutcome::Failed;
        }
        std::memcpy(report, readBuffer_.data(), kReportSize);
        return ReadOutcome::Report;
    }

    // Waiting for the cancellation keeps readBuffer_ and overlapped_ out of
    // the driver's hands before they are reused; resetting only afterwards
    // keeps the cancellation's own signal from satisfying the next read.
    void cancel(HidHandle readHandle) override {
        const Win32Calls& calls = win32Calls();
        const HANDLE handle = toHandle(readHandle);
        calls.cancelIo(handle);
        DWORD count = 0;
        calls.getOverlappedResult(handle, &overlapped_, &count, TRUE);
        calls.resetEvent(event_);
    }

    void close(HidHandle handle) override { win32Calls().closeHandle(toHandle(handle)); }

    SystemError lastError() const override { return lastError_; }

private:
    // The member at `index` and its device path.
    MemberLookup member(int index, std::string& path) {
        const Win32Calls& calls = win32Calls();
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof(data);
        if (!calls.enumDeviceInterfaces(interfaces_, nullptr, &hidGuid_,
                                        static_cast<DWORD>(index), &data)) {
            return MemberLookup::NoInterface;
        }
        // The first call only reports the size the record needs. A size that
        // cannot even hold the fixed part means the query failed: writing the
        // size field would already run past the block.
        DWORD required = 0;
        calls.getInterfaceDetail(interfaces_, &data, nullptr, 0, &required, nullptr);
        if (required < kDetailFixedSize) return MemberLookup::NoDetailSize;
        DetailRecord detail(static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(std::malloc(required)));
        if (!detail) return MemberLookup::NoMemory;

        detail->cbSize = kDetailFixedSize;
        if (!calls.getInterfaceDetail(interfaces_, &data, detail.get(), required, nullptr,
                                      nullptr)) {
            return MemberLookup::DetailFailed;
        }
        // Bounded by the block, should the path come without its zero.
        const std::size_t room = required - kDevicePathOffset;
        path.assign(detail->DevicePath, strnlen(detail->DevicePath, room));
        return MemberLookup::Found;
    }

    // Created once, initially signalled, and kept until the process ends:
    // every read reuses it through the one overlapped record.
    void ensureCompletionEvent() {
        if (event_ != nullptr) return;
        event_ = win32Calls().createEvent(nullptr, TRUE, TRUE, "");
        overlapped_.Offset = 0;
        overlapped_.OffsetHigh = 0;
        overlapped_.hEvent = event_;
    }

    GUID hidGuid_{};
    HDEVINFO interfaces_ = INVALID_HANDLE_VALUE;
    HANDLE event_ = nullptr;
    OVERLAPPED overlapped_{};
    std::vector<std::uint8_t> readBuffer_;  // one input report of the device open for reading
    SystemError lastError_;
};

}  // namespace

HidPlatform& nativeHidPlatform() {
    static WindowsHid hid;
    return hid;
}

}  // namespace norvik::link
