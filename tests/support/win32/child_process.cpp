// Child processes on Windows: CreateProcessW with the output in files, the bound kept by
// this process (TerminateProcess when it passes).
#include "support/child_process.h"

#include <windows.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zr::test {
namespace {

// Converts UTF-8 to UTF-16 in two passes: the first call only measures, and the second fills a
// string of exactly that length. Empty text returns early because a zero-length call reports 0.
std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

// One argument as CommandLineToArgvW and the C runtime read it back.
std::wstring quoteArgument(const std::wstring& argument) {
    // An argument with no blank, tab, newline, vertical tab or quote passes bare; an empty one is
    // still quoted so the child sees it as an argument.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring quoted = L"\"";
    for (auto it = argument.begin();; ++it) {
        std::size_t backslashes = 0;
        while (it != argument.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == argument.end()) {
            // A run of backslashes at the end is doubled so that the closing quote added below
            // stays a quote.
            quoted.append(backslashes * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            // Before a quote, n backslashes become 2n+1: n literal backslashes plus one that
            // escapes the quote.
            quoted.append(backslashes * 2 + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        quoted.push_back(*it);
    }
    quoted.push_back(L'"');
    return quoted;
}

// A missing or unreadable file gives an empty string instead of throwing.
std::string readAll(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::ostringstream bytes;
    if (in) bytes << in.rdbuf();
    return bytes.str();
}

// With a unique value of 0, GetTempFileNameW creates an empty file with a fresh name in the
// temporary folder. It is opened again with CREATE_ALWAYS and deleted in ~Child.
std::wstring scratchFile() {
    wchar_t folder[MAX_PATH + 1] = {};
    wchar_t path[MAX_PATH + 1] = {};
    if (::GetTempPathW(MAX_PATH + 1, folder) == 0 ||
        ::GetTempFileNameW(folder, L"zrc", 0, path) == 0) {
        throw std::runtime_error("cannot create a file for a child's output");
    }
    return path;
}

// bInheritHandle TRUE lets CreateProcessW give this handle to the child as a standard stream; the
// share flags allow other opens of the same file meanwhile.
HANDLE inheritableFile(const std::wstring& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE file =
        ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot open a child's standard file");
    }
    return file;
}

}  // namespace

// The exit code is the status (Windows has no signals); a process this side ended after
// its bound reads as killed by signal 9, as timeout(1) would report it.
constexpr int kKilledStatus = 0x7F000009;

// status holds the raw exit code on this side, so a plain comparison is enough.
bool ChildResult::exitedWith(int code) const {
    return status == code;
}

// The exit code killProcess gives.
constexpr int kTerminatedCode = 137;

// Only signal 9 can match, because both the bound in wait() and killProcess end the child with
// TerminateProcess.
bool ChildResult::killedBy(int signal) const {
    return (status == kKilledStatus || status == kTerminatedCode) && signal == 9;
}

bool ChildResult::signalled() const {
    return status == kKilledStatus || status == kTerminatedCode;
}

// Returns -1 for a child ended from this side, since it has no exit code of its own.
int ChildResult::exitCode() const {
    return signalled() ? -1 : status;
}

std::string ChildResult::describe() const {
    const std::string text = status == kKilledStatus ? std::string("ended after its time bound")
                                                     : "exit status " + std::to_string(status);
    return text + "\nstdout:\n" + out + "\nstderr:\n" + err;
}

// Per-child state behind windows_. out is empty when the caller chose stdoutPath, which marks that
// file as one this side neither reads nor deletes.
struct Child::Windows {
    PROCESS_INFORMATION process{};
    std::wstring out;
    std::wstring err;
    bool mergeErr = false;
    int seconds = 0;
};

// Builds the quoted command line and an optional environment block, sends the standard streams to
// files and starts the child. This side's file handles are closed at once, since the child holds
// its own inherited copies.
Child::Child(const std::vector<std::string>& argv, const ChildOptions& options) {
    if (argv.empty()) throw std::runtime_error("no program to start");
    std::wstring commandLine;
    for (const std::string& arg : argv) {
        std::wstring wide = widen(arg);
        // Only the program path has '/' turned into '\', so the other arguments keep their
        // slashes.
        if (&arg == &argv.front()) {
            for (wchar_t& c : wide) {
                if (c == L'/') c = L'\\';
            }
        }
        if (!commandLine.empty()) commandLine += L' ';
        commandLine += quoteArgument(wide);
    }
    // The environment block is NUL-terminated entries followed by one more NUL, so {"A=1"} gives
    // A=1, NUL, NUL. An empty list passes nullptr instead, and the child inherits this process's
    // environment.
    std::wstring environment;
    for (const std::string& variable : options.environment) {
        environment += widen(variable);
        environment.push_back(L'\0');
    }
    environment.push_back(L'\0');

    auto* state = new Windows;
    state->seconds = options.seconds;
    const std::wstring outPath =
        options.stdoutPath.empty() ? scratchFile() : widen(options.stdoutPath);
    // A scratch file for stderr is made even in terminal mode, so ~Child always has an err file to
    // delete.
    const std::wstring errPath = scratchFile();
    // On a "terminal" both streams go to one file, as they would to one screen.
    state->mergeErr = options.terminal;
    HANDLE in = inheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE out = inheritableFile(outPath, GENERIC_WRITE, CREATE_ALWAYS);
    // In terminal mode one handle serves both streams, so it must be closed only once, as the
    // check below does.
    HANDLE err = options.terminal ? out : inheritableFile(errPath, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    const std::wstring folder = widen(options.workingDir);
    const BOOL started = ::CreateProcessW(
        nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
        options.environment.empty() ? nullptr : environment.data(),
        folder.empty() ? nullptr : folder.c_str(), &startup, &state->process);
    // Read immediately after the call, before the CloseHandle calls can overwrite the last error.
    const DWORD error = ::GetLastError();
    ::CloseHandle(in);
    ::CloseHandle(out);
    if (err != out) ::CloseHandle(err);
    if (!started) {
        delete state;
        throw std::runtime_error("cannot start " + argv[0] + ": error " + std::to_string(error));
    }
    ::CloseHandle(state->process.hThread);
    // A caller-given stdoutPath is stored as empty, so wait() returns no out and ~Child leaves
    // that file in place.
    state->out = options.stdoutPath.empty() ? outPath : std::wstring();
    state->err = errPath;
    pid_ = static_cast<pid_t>(state->process.dwProcessId);
    terminal_ = -1;
    windows_ = state;
}

// A child that was never waited for is terminated and waited for first, then its handle is closed
// and the scratch files are deleted.
Child::~Child() {
    Windows* state = windows_;
    if (state == nullptr) return;
    if (!waited_) {
        ::TerminateProcess(state->process.hProcess, 1);
        ::WaitForSingleObject(state->process.hProcess, INFINITE);
    }
    ::CloseHandle(state->process.hProcess);
    if (!state->out.empty()) ::DeleteFileW(state->out.c_str());
    ::DeleteFileW(state->err.c_str());
    delete state;
}

ChildResult Child::wait() {
    ChildResult result;
    Windows* state = windows_;
    // seconds <= 0 means no bound; for example, 5 gives a wait of 5000 ms.
    const DWORD bound = state->seconds > 0 ? static_cast<DWORD>(state->seconds) * 1000 : INFINITE;
    bool killed = false;
    // On timeout the child is terminated and waited for again, so the exit code is final before it
    // is read. The status is then kKilledStatus, whatever code is given here.
    if (::WaitForSingleObject(state->process.hProcess, bound) == WAIT_TIMEOUT) {
        ::TerminateProcess(state->process.hProcess, 137);
        ::WaitForSingleObject(state->process.hProcess, INFINITE);
        killed = true;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(state->process.hProcess, &code);
    result.status = killed ? kKilledStatus : static_cast<int>(code);
    waited_ = true;
    if (!state->out.empty()) result.out = readAll(state->out);
    // In terminal mode stderr went into the stdout file, so err stays empty.
    if (!state->mergeErr) result.err = readAll(state->err);
    return result;
}

// A pid that cannot be opened, for example because the process has already ended, is silently
// ignored.
void killProcess(pid_t pid) {
    HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return;
    ::TerminateProcess(process, kTerminatedCode);
    ::CloseHandle(process);
}

// The Child is destroyed on return, which deletes the scratch files after wait() has read them.
ChildResult runChild(const std::vector<std::string>& argv, const ChildOptions& options) {
    Child child(argv, options);
    return child.wait();
}

}  // namespace zr::test
