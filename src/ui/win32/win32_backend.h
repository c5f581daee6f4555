#pragma once

#include <memory>
#include <string>

#include "ui/backend.h"

// The desktop program's ui backend on the Win32 API: the system's own controls, its
// message loop and Shell_NotifyIconW. This header carries no Windows types, so the
// program's entry point and the feature code never see <windows.h>.
namespace zr::ui::win32 {

// Creates the backend (registers the window classes, loads the common controls). One
// per process; it must outlive the ui::Application built on it.
std::unique_ptr<Backend> createWin32Backend();

// The icon of every window without an icon of its own (ICO bytes).
void setApplicationIcon(Backend& backend, const std::string& bytes);

// For the end-to-end tests' build only: when the file e2e-snapshot-request appears in
// `folder`, it is removed and what the visible windows show (captions, texts, list rows
// read from the controls) is written to e2e-snapshot.txt there.
void writeSnapshotsOnRequest(Backend& backend, const std::string& folder);

// UTF-8 <-> UTF-16 at the API boundary.
std::wstring widen(const std::string& text);
std::string narrow(const std::wstring& text);

}  // namespace zr::ui::win32
