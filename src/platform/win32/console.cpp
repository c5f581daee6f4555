#include "platform/console.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/win32/win32_text.h"

// After <windows.h>, which the header above brings in.
#include <shellapi.h>

namespace zr::platform {

namespace {

BOOL WINAPI endOnInterrupt(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
            // Ended at once, with the status Windows gives a program ended by Ctrl+C; no
            // clean-up runs on this thread while the main thread is still at work.
            ::TerminateProcess(::GetCurrentProcess(), 0xC000013A);
            return TRUE;
        default:
            return FALSE;
    }
}

void enableEscapes(DWORD which) {
    const HANDLE handle = ::GetStdHandle(which);
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode)) {
        ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
}

}  // namespace

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> args;
    if (wide == nullptr) {
        if (argc > 1) args.assign(argv + 1, argv + argc);
        return args;
    }
    for (int i = 1; i < count; ++i) args.push_back(win32::narrow(wide[i]));
    ::LocalFree(wide);
    return args;
}

void prepareConsole() {
    // The program writes UTF-8; the console shows it as such. Output to a file or a pipe
    // is UTF-8 bytes either way.
    ::SetConsoleOutputCP(CP_UTF8);
    // Lines end in "\n" as on the other systems, so that scripts and comparisons see the
    // same bytes; consoles and editors take either.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    enableEscapes(STD_OUTPUT_HANDLE);
    enableEscapes(STD_ERROR_HANDLE);
    ::SetConsoleCtrlHandler(endOnInterrupt, TRUE);
}

}  // namespace zr::platform
