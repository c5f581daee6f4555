#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

namespace zr::test {

// True when a Windows program runs under Wine (its ntdll exports wine_get_version), never
// on Windows itself: for the few faults that Wine's libraries cannot report.
inline bool underWine() {
#ifdef _WIN32
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

}  // namespace zr::test
