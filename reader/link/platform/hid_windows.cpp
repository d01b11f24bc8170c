// The Windows HID stack: SetupAPI walks the HID interfaces, CreateFileA opens
// them, and reads are overlapped so that they can give up after a wait. Every
// system call goes through the Win32Calls table.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "link/platform/hid_platform.h"
#include "link/platform/win32_calls.h"

namespace norvik::link {

Win32Calls& win32Calls() {
    static Win32Calls calls;
    return calls;
}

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

struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};
using DetailRecord = std::unique_ptr<SP_DEVICE_INTERFACE_DETAIL_DATA_A, FreeDeleter>;

class WindowsHid final : public HidPlatform {
public:
    void beginEnumeration() override {
        const Win32Calls& calls = win32Calls();
        calls.getHidGuid(&hidGuid_);
        interfaces_ = calls.getClassDevs(&hidGuid_, nullptr, nullptr,
                                         DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    }

    MemberLookup member(int index, std::string& path) override {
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

    void endEnumeration() override {
        if (interfaces_ != INVALID_HANDLE_VALUE) win32Calls().destroyDeviceInfoList(interfaces_);
        interfaces_ = INVALID_HANDLE_VALUE;
    }

    HidHandle openDevice(const std::string& path) override {
        return toHidHandle(win32Calls().createFile(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                   OPEN_EXISTING, 0, nullptr));
    }

    bool attributes(HidHandle device, HidAttributes& out) override {
        HIDD_ATTRIBUTES attributes{};
        attributes.Size = sizeof(attributes);
        if (!win32Calls().getAttributes(toHandle(device), &attributes)) return false;
        out.vendorId = attributes.VendorID;
        out.productId = attributes.ProductID;
        return true;
    }

    HidHandle openReadHandle(const std::string& path) override {
        const HANDLE handle = win32Calls().createFile(path.c_str(), GENERIC_READ,
                                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (handle != INVALID_HANDLE_VALUE) ensureCompletionEvent();
        return toHidHandle(handle);
    }

    // Blocking; a failed write shows up as a missed reply, so the result is
    // left alone.
    void write(HidHandle device, const std::uint8_t* report) override {
        DWORD written = 0;
        win32Calls().writeFile(toHandle(device), report, kReportSize, &written, nullptr);
    }

    // On a time-out the read stays pending in readBuffer_ and the event is
    // reset by cancel(), once the cancellation has completed. A read that
    // fails, at once or on completion, or that brings fewer than 20 bytes is
    // a failed read: readBuffer_ still holds the previous reply, which must
    // never pass for a new one.
    ReadOutcome read(HidHandle readHandle, std::uint8_t* report, int waitMs) override {
        if (event_ == nullptr) return ReadOutcome::Failed;
        const Win32Calls& calls = win32Calls();
        const HANDLE handle = toHandle(readHandle);
        DWORD count = 0;
        if (!calls.readFile(handle, readBuffer_, kReportSize, &count, &overlapped_) &&
            calls.getLastError() != ERROR_IO_PENDING) {
            calls.resetEvent(event_);
            return ReadOutcome::Failed;
        }
        if (calls.waitForSingleObject(event_, static_cast<DWORD>(waitMs)) != WAIT_OBJECT_0) {
            return ReadOutcome::TimedOut;
        }
        const bool complete = calls.getOverlappedResult(handle, &overlapped_, &count, FALSE) &&
                              count >= static_cast<DWORD>(kReportSize);
        calls.resetEvent(event_);
        if (!complete) return ReadOutcome::Failed;
        std::memcpy(report, readBuffer_, kReportSize);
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

private:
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
    std::uint8_t readBuffer_[kReportSize] = {};
};

}  // namespace

HidPlatform& nativeHidPlatform() {
    static WindowsHid hid;
    return hid;
}

}  // namespace norvik::link
