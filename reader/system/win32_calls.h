// The Windows system calls of the HID backend (link/platform) and of the
// default clock question (question/), called through one table of function
// pointers so that a test can put a fake of the system underneath. A
// default-constructed table holds the system's own functions. It sits below
// both of its users, so that neither reaches into the other's layer.
#pragma once

#include <windows.h>

#include <setupapi.h>

// The HID class header (with the capabilities of hidpi.h) declares its
// functions without C linkage.
extern "C" {
#include <hidsdi.h>
}

namespace norvik::system {

struct Win32Calls {
    decltype(&::HidD_GetHidGuid) getHidGuid = &::HidD_GetHidGuid;
    decltype(&::HidD_GetAttributes) getAttributes = &::HidD_GetAttributes;
    decltype(&::HidD_GetPreparsedData) getPreparsedData = &::HidD_GetPreparsedData;
    decltype(&::HidD_FreePreparsedData) freePreparsedData = &::HidD_FreePreparsedData;
    decltype(&::HidP_GetCaps) getCaps = &::HidP_GetCaps;
    decltype(&::SetupDiGetClassDevsA) getClassDevs = &::SetupDiGetClassDevsA;
    decltype(&::SetupDiEnumDeviceInterfaces) enumDeviceInterfaces = &::SetupDiEnumDeviceInterfaces;
    decltype(&::SetupDiGetDeviceInterfaceDetailA) getInterfaceDetail =
        &::SetupDiGetDeviceInterfaceDetailA;
    decltype(&::SetupDiDestroyDeviceInfoList) destroyDeviceInfoList =
        &::SetupDiDestroyDeviceInfoList;
    decltype(&::CreateFileA) createFile = &::CreateFileA;
    decltype(&::CreateEventA) createEvent = &::CreateEventA;
    decltype(&::WriteFile) writeFile = &::WriteFile;
    decltype(&::ReadFile) readFile = &::ReadFile;
    decltype(&::GetLastError) getLastError = &::GetLastError;
    decltype(&::WaitForSingleObject) waitForSingleObject = &::WaitForSingleObject;
    decltype(&::GetOverlappedResult) getOverlappedResult = &::GetOverlappedResult;
    decltype(&::CancelIo) cancelIo = &::CancelIo;
    decltype(&::ResetEvent) resetEvent = &::ResetEvent;
    decltype(&::CloseHandle) closeHandle = &::CloseHandle;
    decltype(&::MessageBoxA) messageBox = &::MessageBoxA;
};

// The table in use. Tests assign a fake and restore Win32Calls{} afterwards.
Win32Calls& win32Calls();

}  // namespace norvik::system
