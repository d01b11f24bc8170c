// A fake of the Windows system calls that the HID backend and the default
// clock question make, installed in place of the system's table: interface
// members with gaps, foreign devices, devices that cannot be opened, encoders
// answered by the firmware model, and faults on demand. Every handle is
// counted and every wait, cancellation and message box recorded. A wait
// returns at once, so a silent encoder costs no 2 s.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "encoder_model.h"
#include "link/reader_link.h"
#include "system/win32_calls.h"

namespace norvik::test {

// How a read on a member's read handle ends.
enum class ReadFault {
    None,
    FailsAtOnce,        // ReadFile returns FALSE, not pending (device gone)
    FailsOnCompletion,  // the read completes with an error (unplugged while pending)
    ShortReport,        // the read completes with fewer than 20 bytes
};

struct FakeMember {
    std::string path;
    std::uint16_t vendorId = 0x10C4;
    std::uint16_t productId = 0x83CD;
    USHORT inputReportLength = 20;  // of the device's capabilities
    // false: opening it for reading or writing is refused (access denied);
    // a handle without access rights still opens, as on Windows.
    bool openable = true;
    DWORD writeError = 0;  // every write fails with this error
    bool sizeQueryFails = false;  // the size query leaves the size at 0
    ReadFault readFault = ReadFault::None;
    sim::EncoderModel model;
};

struct CreateFileCall {
    std::string path;
    DWORD access;
    DWORD share;
    DWORD disposition;
    DWORD flags;
};

struct MessageBoxCall {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
};

class FakeWin32 {
public:
    FakeWin32();   // installs the fake and resets the link
    ~FakeWin32();  // the system's calls again
    FakeWin32(const FakeWin32&) = delete;
    FakeWin32& operator=(const FakeWin32&) = delete;

    // A member at an interface index; other indexes have no interface.
    FakeMember& attach(int index, const std::string& path);

    std::vector<CreateFileCall> opened;
    std::vector<DWORD> waits;                 // the time-out of every wait
    std::vector<BOOL> overlappedResultWaits;  // bWait of every GetOverlappedResult
    std::vector<HANDLE> cancelled;
    std::vector<HANDLE> closed;
    std::vector<DWORD> detailSizeFields;      // cbSize of every detail record passed
    std::vector<MessageBoxCall> boxes;
    std::vector<DWORD> readSizes;             // the size of every read started
    int openSets = 0;                         // device information sets not destroyed
    int preparsedData = 0;                    // preparsed data not freed

    std::size_t openHandles() const { return handles_.size(); }
    // The handle open on a member for the given access, or nullptr.
    HANDLE handleOf(const std::string& path, DWORD access) const;

private:
    struct Handle {
        int member = -1;  // -1: the completion event
        DWORD access = 0;
        std::deque<link::Report> queue;  // input reports that arrived after opening
        bool pending = false;            // a read is outstanding
        DWORD pendingCount = 0;
        bool pendingFails = false;
        std::uint8_t* pendingBuffer = nullptr;
    };

    static FakeWin32* current_;
    static FakeWin32& self() { return *current_; }
    Handle* find(HANDLE handle);
    HANDLE add(Handle handle);
    void completeRead(Handle& handle);
    void signal(bool on);

    // The system calls, as the table's function types want them.
    static void WINAPI getHidGuid(LPGUID guid);
    static BOOLEAN WINAPI getAttributes(HANDLE device, PHIDD_ATTRIBUTES attributes);
    static BOOLEAN WINAPI getPreparsedData(HANDLE device, PHIDP_PREPARSED_DATA* data);
    static BOOLEAN WINAPI freePreparsedData(PHIDP_PREPARSED_DATA data);
    static NTSTATUS NTAPI getCaps(PHIDP_PREPARSED_DATA data, PHIDP_CAPS caps);
    static HDEVINFO WINAPI getClassDevs(const GUID* guid, PCSTR enumerator, HWND parent, DWORD flags);
    static WINBOOL WINAPI enumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA info, const GUID* guid,
                                               DWORD index, PSP_DEVICE_INTERFACE_DATA data);
    static WINBOOL WINAPI getInterfaceDetail(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                             PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size,
                                             PDWORD required, PSP_DEVINFO_DATA info);
    static WINBOOL WINAPI destroyDeviceInfoList(HDEVINFO set);
    static HANDLE WINAPI createFile(LPCSTR path, DWORD access, DWORD share,
                                    LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                    HANDLE templateFile);
    static HANDLE WINAPI createEvent(LPSECURITY_ATTRIBUTES security, WINBOOL manualReset,
                                     WINBOOL initialState, LPCSTR name);
    static WINBOOL WINAPI writeFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written,
                                    LPOVERLAPPED overlapped);
    static WINBOOL WINAPI readFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD count,
                                   LPOVERLAPPED overlapped);
    static DWORD WINAPI getLastError();
    static DWORD WINAPI waitForSingleObject(HANDLE object, DWORD milliseconds);
    static WINBOOL WINAPI getOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD count,
                                              WINBOOL wait);
    static WINBOOL WINAPI cancelIo(HANDLE file);
    static WINBOOL WINAPI resetEvent(HANDLE event);
    static WINBOOL WINAPI closeHandle(HANDLE object);
    static int WINAPI messageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

    std::map<int, std::unique_ptr<FakeMember>> members_;
    std::map<std::uintptr_t, Handle> handles_;
    // The backend creates its completion event once per process and keeps
    // it: every fake knows it, and handle values are never reused.
    static inline std::uintptr_t next_ = 0x100;
    static inline HANDLE event_ = nullptr;
    bool signalled_ = false;
    DWORD lastError_ = 0;
};

}  // namespace norvik::test
