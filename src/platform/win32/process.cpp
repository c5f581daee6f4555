#include "platform/process.h"

#include "platform/win32/win32_text.h"

// After <windows.h>, which the header above brings in.
#include <psapi.h>

namespace zr::platform {

namespace {

using GetMemoryInfo = BOOL(WINAPI*)(HANDLE, PPROCESS_MEMORY_COUNTERS, DWORD);

// The process-status library is loaded the first time it is needed and stays loaded.
GetMemoryInfo memoryInfoFunction(DWORD& error) {
    static const auto function = [] {
        HMODULE library = ::LoadLibraryW(L"psapi.dll");
        FARPROC address =
            library != nullptr ? ::GetProcAddress(library, "GetProcessMemoryInfo") : nullptr;
        // K32GetProcessMemoryInfo is the same function in kernel32 on newer systems.
        if (address == nullptr) {
            address =
                ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "K32GetProcessMemoryInfo");
        }
        return reinterpret_cast<GetMemoryInfo>(reinterpret_cast<void*>(address));
    }();
    if (function == nullptr) error = ::GetLastError();
    return function;
}

}  // namespace

// The working set: the bytes of the process's memory currently resident.
MemoryQuery queryResidentMemory() {
    MemoryQuery result;
    DWORD error = ERROR_SUCCESS;
    const GetMemoryInfo query = memoryInfoFunction(error);
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (query == nullptr || !query(::GetCurrentProcess(), &counters, sizeof counters)) {
        if (query != nullptr) error = ::GetLastError();
        result.errorCode = static_cast<int>(error);
        result.errorText = error != ERROR_SUCCESS ? win32::systemMessage(error) : std::string();
        return result;
    }
    result.residentBytes = counters.WorkingSetSize;
    result.ok = true;
    return result;
}

}  // namespace zr::platform
