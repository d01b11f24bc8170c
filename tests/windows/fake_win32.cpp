#include "fake_win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "link/reader_link.h"
#include "support/reader_seams.h"

namespace norvik::test {

// The table holds plain function pointers with no context argument, so this is the static calls'
// only way to the object. A second fake takes over, and its destructor leaves null here, not the
// earlier fake.
FakeWin32* FakeWin32::current_ = nullptr;

namespace {
// The structure's size with padding, not the record's real length: a 4-byte cbSize and one path
// character make 5 when byte-packed and 8 when aligned to 8.
constexpr DWORD kDetailFixedSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
constexpr DWORD kShortReportBytes = 7;
// An opaque token that is compared and never dereferenced.
const HDEVINFO kFakeSet = reinterpret_cast<HDEVINFO>(std::uintptr_t{0x5E7});
}  // namespace

FakeWin32::FakeWin32() {
    current_ = this;
    system::Win32Calls fake;
    fake.getHidGuid = &getHidGuid;
    fake.getAttributes = &getAttributes;
    fake.getPreparsedData = &getPreparsedData;
    fake.freePreparsedData = &freePreparsedData;
    fake.getCaps = &getCaps;
    fake.getClassDevs = &getClassDevs;
    fake.enumDeviceInterfaces = &enumDeviceInterfaces;
    fake.getInterfaceDetail = &getInterfaceDetail;
    fake.destroyDeviceInfoList = &destroyDeviceInfoList;
    fake.createFile = &createFile;
    fake.createEvent = &createEvent;
    fake.writeFile = &writeFile;
    fake.readFile = &readFile;
    fake.getLastError = &getLastError;
    fake.waitForSingleObject = &waitForSingleObject;
    fake.getOverlappedResult = &getOverlappedResult;
    fake.cancelIo = &cancelIo;
    fake.resetEvent = &resetEvent;
    fake.closeHandle = &closeHandle;
    fake.messageBox = &messageBox;
    system::win32Calls() = fake;
    resetLink();
    if (event_ != nullptr) handles_.emplace(reinterpret_cast<std::uintptr_t>(event_), Handle{});
}

FakeWin32::~FakeWin32() {
    resetLink();
    system::win32Calls() = system::Win32Calls{};
    current_ = nullptr;
}

FakeMember& FakeWin32::attach(int index, const std::string& path) {
    auto& slot = members_[index];
    // Attaching at an index in use destroys the former member, so references to it dangle; handles
    // keep the index and then refer to the new one.
    slot = std::make_unique<FakeMember>();
    slot->path = path;
    return *slot;
}

FakeWin32::Handle* FakeWin32::find(HANDLE handle) {
    const auto found = handles_.find(reinterpret_cast<std::uintptr_t>(handle));
    return found == handles_.end() ? nullptr : &found->second;
}

HANDLE FakeWin32::add(Handle handle) {
    const std::uintptr_t key = next_;
    // Values run 0x100, 0x104 and so on across all fakes, so a handle kept from an earlier fake is
    // not mistaken for a new one.
    next_ += 4;
    handles_.emplace(key, std::move(handle));
    return reinterpret_cast<HANDLE>(key);
}

HANDLE FakeWin32::handleOf(const std::string& path, DWORD access) const {
    for (const auto& [key, handle] : handles_) {
        // The access must match exactly: GENERIC_READ does not find the read-write handle. The
        // event has member -1 and would make the at() below throw.
        if (handle.member < 0 || handle.access != access) continue;
        if (members_.at(handle.member)->path == path) return reinterpret_cast<HANDLE>(key);
    }
    return nullptr;
}

void FakeWin32::signal(bool on) { signalled_ = on; }

// A pending read takes the oldest queued report and signals the event.
void FakeWin32::completeRead(Handle& handle) {
    // Called from both sides, by readFile for a report already queued and by writeFile for a read
    // already pending; it acts only when both are there.
    if (!handle.pending || handle.queue.empty()) return;
    const FakeMember& member = *members_.at(handle.member);
    handle.pendingCount = member.readFault == ReadFault::ShortReport ? kShortReportBytes
                                                                     : link::kReportSize;
    handle.pendingFails = member.readFault == ReadFault::FailsOnCompletion;
    // A failed read leaves the caller's buffer as it was, so old bytes stay visible to a caller
    // that ignores the failure. Its report is still dropped from the queue, and the next read does
    // not get it.
    if (!handle.pendingFails) {
        std::memcpy(handle.pendingBuffer, handle.queue.front().data(), handle.pendingCount);
    }
    handle.queue.pop_front();
    handle.pending = false;
    signal(true);
}

void WINAPI FakeWin32::getHidGuid(LPGUID guid) { *guid = GUID{0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}}; }

BOOLEAN WINAPI FakeWin32::getAttributes(HANDLE device, PHIDD_ATTRIBUTES attributes) {
    const Handle* handle = self().find(device);
    if (handle == nullptr || handle->member < 0) return FALSE;
    const FakeMember& member = *self().members_.at(handle->member);
    attributes->VendorID = member.vendorId;
    attributes->ProductID = member.productId;
    return TRUE;
}

// The preparsed data of a fake device is the member's index, plus one.
BOOLEAN WINAPI FakeWin32::getPreparsedData(HANDLE device, PHIDP_PREPARSED_DATA* data) {
    const Handle* handle = self().find(device);
    if (handle == nullptr || handle->member < 0) return FALSE;
    *data = reinterpret_cast<PHIDP_PREPARSED_DATA>(static_cast<std::uintptr_t>(handle->member) + 1);
    ++self().preparsedData;
    return TRUE;
}

BOOLEAN WINAPI FakeWin32::freePreparsedData(PHIDP_PREPARSED_DATA) {
    --self().preparsedData;
    return TRUE;
}

NTSTATUS NTAPI FakeWin32::getCaps(PHIDP_PREPARSED_DATA data, PHIDP_CAPS caps) {
    // Undoes the offset of getPreparsedData, which keeps member 0 from becoming a null pointer: 1
    // is member 0, 5 is member 4.
    const int member = static_cast<int>(reinterpret_cast<std::uintptr_t>(data)) - 1;
    *caps = HIDP_CAPS{};
    caps->InputReportByteLength = self().members_.at(member)->inputReportLength;
    caps->OutputReportByteLength = link::kReportSize;
    return HIDP_STATUS_SUCCESS;
}

HDEVINFO WINAPI FakeWin32::getClassDevs(const GUID*, PCSTR enumerator, HWND parent, DWORD flags) {
    EXPECT_EQ(enumerator, nullptr);
    EXPECT_EQ(parent, nullptr);
    EXPECT_EQ(flags, static_cast<DWORD>(DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    ++self().openSets;
    return kFakeSet;
}

WINBOOL WINAPI FakeWin32::enumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA, const GUID*,
                                               DWORD index, PSP_DEVICE_INTERFACE_DATA data) {
    EXPECT_EQ(set, kFakeSet);
    EXPECT_EQ(data->cbSize, sizeof(SP_DEVICE_INTERFACE_DATA));
    // A gap gives the same error as the end of the list. With members at 1, 2 and 4, indexes 0 and
    // 3 fail too, so a walk that stops at the first failure never reaches 4.
    if (self().members_.count(static_cast<int>(index)) == 0) {
        self().lastError_ = ERROR_NO_MORE_ITEMS;
        return FALSE;
    }
    // Carries the index to getInterfaceDetail, so the caller must pass the record on unchanged.
    data->Reserved = index;
    return TRUE;
}

WINBOOL WINAPI FakeWin32::getInterfaceDetail(HDEVINFO, PSP_DEVICE_INTERFACE_DATA data,
                                             PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size,
                                             PDWORD required, PSP_DEVINFO_DATA) {
    const FakeMember& member = *self().members_.at(static_cast<int>(data->Reserved));
    // The path starts at offset 4 and ends with a NUL: a path of 10 characters needs 4 + 10 + 1 =
    // 15 bytes.
    const DWORD needed =
        static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + member.path.size() + 1);
    // The size query returns FALSE even when it works; only ERROR_INSUFFICIENT_BUFFER tells that
    // the size was given.
    if (detail == nullptr) {
        if (member.sizeQueryFails) {
            self().lastError_ = ERROR_INVALID_PARAMETER;
            return FALSE;
        }
        if (required != nullptr) *required = needed;
        self().lastError_ = ERROR_INSUFFICIENT_BUFFER;
        return FALSE;
    }
    // Anything smaller cannot even hold the size field the caller wrote.
    EXPECT_GE(size, kDetailFixedSize) << "a detail record smaller than its fixed part";
    // Recorded before the check, so that tests also see a size that is refused.
    self().detailSizeFields.push_back(detail->cbSize);
    if (detail->cbSize != kDetailFixedSize || size < needed) {
        self().lastError_ = ERROR_INVALID_USER_BUFFER;
        return FALSE;
    }
    std::memcpy(detail->DevicePath, member.path.c_str(), member.path.size() + 1);
    return TRUE;
}

WINBOOL WINAPI FakeWin32::destroyDeviceInfoList(HDEVINFO set) {
    EXPECT_EQ(set, kFakeSet);
    --self().openSets;
    return TRUE;
}

HANDLE WINAPI FakeWin32::createFile(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES,
                                    DWORD disposition, DWORD flags, HANDLE) {
    FakeWin32& fake = self();
    // Refused opens are recorded too, which the tests count on when they compare the sequence of
    // attempts.
    fake.opened.push_back(CreateFileCall{path, access, share, disposition, flags});
    for (const auto& [index, member] : fake.members_) {
        if (member->path != path) continue;
        // Leaves the loop for the access-denied exit, which a path of no member also takes.
        if (!member->openable && access != 0) break;
        Handle handle;
        handle.member = index;
        handle.access = access;
        return fake.add(std::move(handle));
    }
    fake.lastError_ = ERROR_ACCESS_DENIED;
    return INVALID_HANDLE_VALUE;
}

HANDLE WINAPI FakeWin32::createEvent(LPSECURITY_ATTRIBUTES, WINBOOL manualReset, WINBOOL initialState,
                                     LPCSTR name) {
    FakeWin32& fake = self();
    EXPECT_EQ(event_, nullptr) << "a second completion event";
    // With manual reset a satisfied wait does not clear the signal; here only a new read or
    // resetEvent does.
    EXPECT_TRUE(manualReset);
    EXPECT_STREQ(name, "");
    fake.event_ = fake.add(Handle{});
    fake.signal(initialState != FALSE);
    return fake.event_;
}

WINBOOL WINAPI FakeWin32::writeFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written,
                                    LPOVERLAPPED overlapped) {
    FakeWin32& fake = self();
    const Handle* handle = fake.find(file);
    EXPECT_EQ(overlapped, nullptr);
    if (handle == nullptr || handle->member < 0 || size != link::kReportSize) return FALSE;
    // A failing write never reaches the model, so no reply is queued for it.
    if (const DWORD error = fake.members_.at(handle->member)->writeError) {
        fake.lastError_ = error;
        return FALSE;
    }
    link::Report command;
    std::memcpy(command.data(), buffer, command.size());
    *written = size;
    const auto reply = fake.members_.at(handle->member)->model.handle(command);
    // The write succeeds without a reply as well; the caller learns of the silence only when its
    // wait times out.
    if (!reply) return TRUE;
    // As the HID stack does: every handle open on the device gets the report.
    for (auto& [key, other] : fake.handles_) {
        // The writing handle gets its copy too, and keeps it queued while no read is pending
        // there. The event's -1 matches no member.
        if (other.member != handle->member) continue;
        other.queue.push_back(*reply);
        fake.completeRead(other);
    }
    return TRUE;
}

WINBOOL WINAPI FakeWin32::readFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD,
                                   LPOVERLAPPED overlapped) {
    FakeWin32& fake = self();
    Handle* handle = fake.find(file);
    EXPECT_NE(overlapped, nullptr);
    EXPECT_EQ(overlapped->hEvent, fake.event_);
    fake.readSizes.push_back(size);
    // The size must equal the member's own input report length, not just cover it.
    if (handle == nullptr || handle->member < 0 || size != fake.members_.at(handle->member)->inputReportLength)
        return FALSE;
    if (fake.members_.at(handle->member)->readFault == ReadFault::FailsAtOnce) {
        fake.lastError_ = ERROR_DEVICE_NOT_CONNECTED;
        return FALSE;
    }
    // Starting an overlapped read unsignals its event.
    fake.signal(false);
    // The order matters: completeRead needs the pending mark and the buffer, and its signal would
    // be lost if the event were cleared after it.
    handle->pending = true;
    handle->pendingBuffer = static_cast<std::uint8_t*>(buffer);
    fake.completeRead(*handle);
    // Reported even when the read has just completed, so callers take the path through the wait
    // every time.
    fake.lastError_ = ERROR_IO_PENDING;
    return FALSE;
}

DWORD WINAPI FakeWin32::getLastError() { return self().lastError_; }

DWORD WINAPI FakeWin32::waitForSingleObject(HANDLE object, DWORD milliseconds) {
    FakeWin32& fake = self();
    EXPECT_EQ(object, fake.event_);
    fake.waits.push_back(milliseconds);
    // The state is final for this wait, as nothing else runs meanwhile: a reply not yet queued
    // counts as a time-out.
    return fake.signalled_ ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

WINBOOL WINAPI FakeWin32::getOverlappedResult(HANDLE file, LPOVERLAPPED, LPDWORD count, WINBOOL wait) {
    FakeWin32& fake = self();
    fake.overlappedResultWaits.push_back(wait);
    Handle* handle = fake.find(file);
    if (handle == nullptr) return FALSE;
    if (handle->pending) {
        // Only a cancelled read can be waited for here without hanging.
        EXPECT_FALSE(wait) << "waiting for a read that was not cancelled";
        fake.lastError_ = ERROR_IO_INCOMPLETE;
        return FALSE;
    }
    *count = handle->pendingCount;
    // Cancelled reads and those that failed on completion both end here. The count is already
    // written, and for a failed completion it is a full report's although no data was copied, so
    // only the return value tells.
    if (handle->pendingFails) {
        fake.lastError_ = ERROR_DEVICE_NOT_CONNECTED;
        return FALSE;
    }
    return TRUE;
}

WINBOOL WINAPI FakeWin32::cancelIo(HANDLE file) {
    FakeWin32& fake = self();
    fake.cancelled.push_back(file);
    Handle* handle = fake.find(file);
    if (handle == nullptr) return FALSE;
    // A read that completed before the cancellation keeps its data and count. Once the mark is
    // cleared, a late reply stays in the queue for the next read and no longer writes to the old
    // buffer.
    if (handle->pending) {
        // The cancellation completes the read with an error and signals it.
        handle->pending = false;
        handle->pendingCount = 0;
        handle->pendingFails = true;
        fake.signal(true);
    }
    return TRUE;
}

WINBOOL WINAPI FakeWin32::resetEvent(HANDLE event) {
    EXPECT_EQ(event, self().event_);
    self().signal(false);
    return TRUE;
}

WINBOOL WINAPI FakeWin32::closeHandle(HANDLE object) {
    FakeWin32& fake = self();
    fake.closed.push_back(object);
    // Erasing also drops the handle's queue and any pending read, without a signal. Closing twice
    // fails the test, since the value is never given out again.
    const bool known = fake.handles_.erase(reinterpret_cast<std::uintptr_t>(object)) == 1;
    EXPECT_TRUE(known) << "closing a handle that is not open";
    return known ? TRUE : FALSE;
}

int WINAPI FakeWin32::messageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    // The texts are copied into strings, so tests can read them after the caller's buffers are
    // gone.
    self().boxes.push_back(MessageBoxCall{owner, text, caption, type});
    // IDNO is 7, the result the clock-warning test expects from SetCard.
    return IDNO;
}

}  // namespace norvik::test
