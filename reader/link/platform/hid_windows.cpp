// The Windows HID stack: SetupAPI walks the HID interfaces, CreateFileA opens
// them, and reads are overlapped so that they can give up after a wait.
#include <windows.h>

#include <setupapi.h>

// The HID class header declares its functions without C linkage.
extern "C" {
#include <hidsdi.h>
}

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "link/platform/hid_platform.h"

namespace norvik::link {
namespace {

// The detail record's size field takes the size of its fixed part on the
// architecture being built: the record is byte-packed on 32-bit Windows and
// 8-byte aligned on 64-bit Windows. SetupAPI rejects any other value.
#if defined(_WIN64)
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == 8, "64-bit detail record");
#else
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == 5, "32-bit detail record");
#endif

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
        HidD_GetHidGuid(&hidGuid_);
        interfaces_ = SetupDiGetClassDevsA(&hidGuid_, nullptr, nullptr,
                                           DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    }

    MemberLookup member(int index, std::string& path) override {
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof(data);
        if (!SetupDiEnumDeviceInterfaces(interfaces_, nullptr, &hidGuid_,
                                         static_cast<DWORD>(index), &data)) {
            return MemberLookup::NoInterface;
        }
        // The first call only reports the size the record needs.
        DWORD required = 0;
        SetupDiGetDeviceInterfaceDetailA(interfaces_, &data, nullptr, 0, &required, nullptr);
        DetailRecord detail(static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(std::malloc(required)));
        if (!detail) return MemberLookup::NoMemory;

        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (!SetupDiGetDeviceInterfaceDetailA(interfaces_, &data, detail.get(), required, nullptr,
                                              nullptr)) {
            return MemberLookup::DetailFailed;
        }
        path = detail->DevicePath;
        return MemberLookup::Found;
    }

    void endEnumeration() override {
        if (interfaces_ != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(interfaces_);
        interfaces_ = INVALID_HANDLE_VALUE;
    }

    HidHandle openDevice(const std::string& path) override {
        return toHidHandle(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       0, nullptr));
    }

    bool attributes(HidHandle device, HidAttributes& out) override {
        HIDD_ATTRIBUTES attributes{};
        attributes.Size = sizeof(attributes);
        if (!HidD_GetAttributes(toHandle(device), &attributes)) return false;
        out.vendorId = attributes.VendorID;
        out.productId = attributes.ProductID;
        return true;
    }

    HidHandle openReadHandle(const std::string& path) override {
        const HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (handle != INVALID_HANDLE_VALUE) ensureCompletionEvent();
        return toHidHandle(handle);
    }

    // Blocking; a failed write shows up as a missed reply, so the result is
    // left alone.
    void write(HidHandle device, const std::uint8_t* report) override {
        DWORD written = 0;
        WriteFile(toHandle(device), report, kReportSize, &written, nullptr);
    }

    // The outcome of ReadFile is not examined: the wait tells whether a
    // report came. On a time-out the read stays pending in readBuffer_ and
    // the event is reset by cancel(), once the cancellation has completed.
    ReadOutcome read(HidHandle readHandle, std::uint8_t* report, int waitMs) override {
        if (event_ == nullptr) return ReadOutcome::Failed;
        DWORD count = 0;
        ReadFile(toHandle(readHandle), readBuffer_, kReportSize, &count, &overlapped_);
        if (WaitForSingleObject(event_, static_cast<DWORD>(waitMs)) == WAIT_TIMEOUT) {
            return ReadOutcome::TimedOut;
        }
        std::memcpy(report, readBuffer_, kReportSize);
        ResetEvent(event_);
        return ReadOutcome::Report;
    }

    // Waiting for the cancellation keeps readBuffer_ and overlapped_ out of
    // the driver's hands before they are reused; resetting only afterwards
    // keeps the cancellation's own signal from satisfying the next read.
    void cancel(HidHandle readHandle) override {
        const HANDLE handle = toHandle(readHandle);
        CancelIo(handle);
        DWORD count = 0;
        GetOverlappedResult(handle, &overlapped_, &count, TRUE);
        ResetEvent(event_);
    }

    void close(HidHandle handle) override { CloseHandle(toHandle(handle)); }

private:
    // Created once, initially signalled, and kept until the process ends:
    // every read reuses it through the one overlapped record.
    void ensureCompletionEvent() {
        if (event_ != nullptr) return;
        event_ = CreateEventA(nullptr, TRUE, TRUE, "");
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
