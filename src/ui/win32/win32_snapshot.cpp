// A text picture of what the visible windows show, read from the native controls
// themselves: the end-to-end tests under Wine compare it with what the user should see.
// Asked for by a request file, since a Windows program takes no signals.

// windows.h first
#include "ui/win32/win32_impl.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "ui/win32/win32_backend.h"

namespace zr::ui::win32 {

namespace {

// Leaves room for the ending zero, then keeps only the characters actually copied. A failed read
// gives an empty string.
std::string textOf(HWND hwnd) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    const int length = GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(std::max(length, 0)));
    return narrow(text);
}

// Drops carriage returns and writes each line feed as the two characters backslash and n, so text
// with several lines stays on one snapshot line: "a\r\nb" becomes a\nb.
std::string oneLine(std::string text) {
    std::string flat;
    for (const char c : text) {
        if (c == '\r') continue;
        if (c == '\n') {
            flat += "\\n";
        } else {
            flat += c;
        }
    }
    return flat;
}

// Reads one list-view cell into a 512-character buffer. A row or column that does not exist leaves
// the buffer empty.
std::string cellText(HWND list, int row, int column) {
    wchar_t buffer[512] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = buffer;
    item.cchTextMax = 512;
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return narrow(buffer);
}

// Writes one indented line per control: its model name, then what the native window shows for its
// kind. State is read from the window rather than the model, so the snapshot shows what was
// actually applied. Memos and tables add indented lines below.
void describe(std::ostream& out, const Control& control, HWND hwnd) {
    out << "  " << control.name();
    switch (control.kind()) {
        case ControlKind::CheckBox:
            out << (SendMessageW(hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED ? " [x] " : " [ ] ")
                << oneLine(textOf(hwnd));
            break;
        case ControlKind::Button:
            out << " button " << oneLine(textOf(hwnd))
                << (IsWindowEnabled(hwnd) ? "" : " (disabled)");
            break;
        case ControlKind::Label:
        // A panel is written in the same form as a label.
        case ControlKind::Panel:
            out << " label " << oneLine(textOf(hwnd));
            break;
        case ControlKind::GroupBox:
            out << " group " << oneLine(textOf(hwnd));
            break;
        case ControlKind::ProgressBar:
            // PBM_GETRANGE with FALSE returns the upper limit, so a bar at 30 of 0..100 prints
            // "progress 30/100".
            out << " progress " << SendMessageW(hwnd, PBM_GETPOS, 0, 0) << "/"
                << SendMessageW(hwnd, PBM_GETRANGE, FALSE, 0);
            break;
        case ControlKind::StatusBar: {
            wchar_t text[512] = {};
            // Only the first part's text is read.
            SendMessageW(hwnd, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text));
            out << " status " << oneLine(narrow(text));
            break;
        }
        case ControlKind::Memo: {
            out << " text";
            std::string all = textOf(hwnd);
            std::size_t start = 0;
            // Splits on CRLF and writes each line after "    | ". The last piece has end == npos,
            // which substr takes as "to the end". "a\r\nb" gives lines a and b; an empty memo
            // gives one empty line.
            for (;;) {
                const std::size_t end = all.find("\r\n", start);
                out << "\n    | " << all.substr(start, end - start);
                if (end == std::string::npos) break;
                start = end + 2;
            }
            break;
        }
        case ControlKind::ListView: {
            out << " table";
            const auto rows = static_cast<int>(SendMessageW(hwnd, LVM_GETITEMCOUNT, 0, 0));
            HWND header = reinterpret_cast<HWND>(SendMessageW(hwnd, LVM_GETHEADER, 0, 0));
            // When the header reports no columns, one column is still read, so each row shows at
            // least its item text.
            const int columns =
                std::max(1, static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)));
            const bool boxes =
                (SendMessageW(hwnd, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_CHECKBOXES) != 0;
            for (int row = 0; row < rows; ++row) {
                out << "\n    row";
                if (boxes) {
                    const auto state = static_cast<UINT>(SendMessageW(
                        hwnd, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK));
                    // With LVS_EX_CHECKBOXES, state image 2 is the checked box and 1 the unchecked
                    // one.
                    out << (state == INDEXTOSTATEIMAGEMASK(2U) ? " [x]" : " [ ]");
                }
                for (int column = 0; column < columns; ++column) {
                    out << " " << cellText(hwnd, row, column) << " |";
                }
            }
            break;
        }
        default:
            out << " " << oneLine(textOf(hwnd));
            break;
    }
    out << "\n";
}

// Set by writeSnapshotsOnRequest and put in front of the file names as it is, so it must be empty
// or end in a path separator.
std::string snapshotFolder;

}  // namespace

// Forms are sorted by name, so the output does not depend on hash-map order. Each form lists its
// visible controls in the form's own order, then come the open message box and every tray icon.
void Win32Backend::writeSnapshot(const std::string& path) {
    std::vector<std::pair<std::string, FormWindow*>> shown;
    for (auto& [form, entry] : forms_) {
        // Forms that are hidden or have no window yet are left out.
        if (entry.window && IsWindowVisible(entry.window->hwnd())) {
            shown.emplace_back(form->name(), entry.window.get());
        }
    }
    std::sort(shown.begin(), shown.end());
    std::ostringstream out;
    for (auto& [name, window] : shown) {
        Form* form = window->form();
        RECT client{};
        GetClientRect(window->hwnd(), &client);
        out << "window " << name << " \"" << textOf(window->hwnd()) << "\" " << client.right << "x"
            << client.bottom << (IsWindowEnabled(window->hwnd()) ? "" : " (disabled)")
            << (GetForegroundWindow() == window->hwnd() ? " (active)" : "") << "\n";
        for (Control* control : form->controls()) {
            HWND hwnd = window->controlWindow(*control);
            // Controls without a native window, or hidden ones, are left out.
            if (hwnd != nullptr && IsWindowVisible(hwnd)) describe(out, *control, hwnd);
        }
    }
    // Only the innermost message box is recorded, so only that one is written.
    if (messageBoxWindow_ != nullptr) {
        out << "message box \"" << textOf(messageBoxWindow_) << "\" "
            << oneLine(textOf(GetDlgItem(messageBoxWindow_, 0xFFFF))) << "\n";
    }
    for (auto& [icon, state] : trays_) {
        out << "tray " << (state.added ? "shown" : "hidden") << " hint \"" << oneLine(icon->hint())
            << "\" last balloon \"" << oneLine(lastBalloon_) << "\"\n";
    }
    // Written beside and renamed: a reader never sees half a snapshot.
    const std::wstring partial = widen(path + ".part");
    {
        std::ofstream file(partial.c_str(), std::ios::binary | std::ios::trunc);
        file << out.str();
    }
    // Replacing the old file in one move means the reader only ever finds a complete snapshot.
    MoveFileExW(partial.c_str(), widen(path).c_str(), MOVEFILE_REPLACE_EXISTING);
}

// Runs on each kSnapshotTimer tick. Deleting the request before writing means one request gives
// one snapshot, and a request made during the write is answered on a later tick.
void Win32Backend::snapshotTick() {
    const std::wstring request = widen(snapshotFolder + "e2e-snapshot-request");
    if (GetFileAttributesW(request.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    DeleteFileW(request.c_str());
    writeSnapshot(snapshotFolder + "e2e-snapshot.txt");
}

// Does nothing for any backend but Win32Backend. Calling it again replaces the timer, since the id
// is the same.
void writeSnapshotsOnRequest(Backend& backend, const std::string& folder) {
    auto* win = dynamic_cast<Win32Backend*>(&backend);
    if (win == nullptr) return;
    snapshotFolder = folder;
    // Looked for by a timer of the hidden window, so that every loop answers, a message
    // box's included.
    SetTimer(win->hiddenWindow(), kSnapshotTimer, 100, nullptr);
}

}  // namespace zr::ui::win32
