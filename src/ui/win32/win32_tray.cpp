// The notification-area icon on Shell_NotifyIconW, and popup menus.

#include <algorithm>

#include "ui/application.h"
#include "ui/win32/win32_backend.h"
#include "ui/win32/win32_impl.h"

namespace zr::ui::win32 {

namespace {

// Copies text into a fixed field, cut to fit (the ending zero included).
template <std::size_t N>
void copyField(wchar_t (&field)[N], const std::string& text) {
    // Cuts to N-1 UTF-16 units and drops a high surrogate left alone at the end. With N = 4, "ab"
    // plus one emoji widens to four units; cutting to three leaves a, b and half the pair, which
    // is removed, giving "ab".
    std::wstring wide = widen(text);
    if (wide.size() > N - 1) {
        wide.resize(N - 1);
        // A character is never cut in half.
        if (!wide.empty() && wide.back() >= 0xD800 && wide.back() <= 0xDBFF) wide.pop_back();
    }
    std::copy(wide.begin(), wide.end(), field);
    field[wide.size()] = L'\0';
}

}  // namespace

// --- tray ------------------------------------------------------------------------------------

bool Win32Backend::trayAvailable() const {
    // The shell's taskbar (Explorer's, or Wine's desktop tray) owns the notification area.
    return FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr;
}

// Only registers the icon with a new id, never reused. It appears in the notification area when
// trayChanged sees Visible turn true.
void Win32Backend::trayCreated(TrayIcon& icon) {
    TrayState& state = trays_[&icon];
    state.icon = &icon;
    state.id = nextTrayId_++;
}

// Removes the icon from the notification area if it is shown, destroys its HICON and forgets it.
// Unknown icons are ignored.
void Win32Backend::trayDestroyed(TrayIcon& icon) {
    auto found = trays_.find(&icon);
    if (found == trays_.end()) return;
    TrayState& state = found->second;
    if (state.added) {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof(data);
        data.hWnd = hidden_;
        data.uID = state.id;
        Shell_NotifyIconW(NIM_DELETE, &data);
    }
    if (state.hicon != nullptr) DestroyIcon(state.hicon);
    trays_.erase(found);
}

void Win32Backend::addTrayIcon(TrayState& state) {
    // The HICON is made once and kept: from the model's bytes, or else the application icon's
    // bytes, at the small-icon size. If neither decodes, the stock application icon is shown.
    if (state.hicon == nullptr) {
        const std::string& bytes = state.icon->iconData();
        state.hicon =
            iconFromIco(bytes.empty() ? appIconBytes_ : bytes, GetSystemMetrics(SM_CXSMICON));
    }
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = hidden_;
    data.uID = state.id;
    // Mouse events on the icon come back to the hidden window as kTrayMessage carrying this id.
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kTrayMessage;
    data.hIcon = state.hicon != nullptr ? state.hicon : LoadIconW(nullptr, IDI_APPLICATION);
    copyField(data.szTip, state.icon->hint());
    // `added` records whether the shell accepted the icon. If it refused, updates are skipped and
    // a later Visible change tries again.
    state.added = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
}

// An icon not in the notification area is left alone; `flags` choose whether the shell takes the
// icon, the tip or both.
void Win32Backend::updateTrayIcon(TrayState& state, UINT flags) {
    if (!state.added) return;
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = hidden_;
    data.uID = state.id;
    data.uFlags = flags;
    data.hIcon = state.hicon != nullptr ? state.hicon : LoadIconW(nullptr, IDI_APPLICATION);
    copyField(data.szTip, state.icon->hint());
    Shell_NotifyIconW(NIM_MODIFY, &data);
}

void Win32Backend::trayChanged(TrayIcon& icon, Property property) {
    auto found = trays_.find(&icon);
    if (found == trays_.end()) return;
    TrayState& state = found->second;
    switch (property) {
        case Property::Visible:
            // Only a change of state acts, so setting visible twice adds the icon once.
            if (icon.visible() && !state.added) {
                addTrayIcon(state);
            } else if (!icon.visible() && state.added) {
                NOTIFYICONDATAW data{};
                data.cbSize = sizeof(data);
                data.hWnd = hidden_;
                data.uID = state.id;
                Shell_NotifyIconW(NIM_DELETE, &data);
                state.added = false;
            }
            break;
        case Property::Picture:
            // The new HICON is made even while hidden, so a later addTrayIcon uses it instead of
            // making its own.
            if (state.hicon != nullptr) DestroyIcon(state.hicon);
            state.hicon = iconFromIco(icon.iconData().empty() ? appIconBytes_ : icon.iconData(),
                                      GetSystemMetrics(SM_CXSMICON));
            updateTrayIcon(state, NIF_ICON);
            break;
        case Property::Hint:
            updateTrayIcon(state, NIF_TIP);
            break;
        default:
            break;
    }
}

const TrayState* Win32Backend::trayState(const TrayIcon& icon) const {
    auto found = trays_.find(&icon);
    return found != trays_.end() ? &found->second : nullptr;
}

bool Win32Backend::trayShowBalloon(TrayIcon& icon, const std::string& title,
                                   const std::string& text, BalloonIcon kind, unsigned timeoutMs) {
    auto found = trays_.find(&icon);
    // A balloon needs the icon to be shown; otherwise nothing is sent and false is returned.
    if (found == trays_.end() || !found->second.added) return false;
    trayHideBalloon(icon);  // the previous balloon is withdrawn first
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = hidden_;
    data.uID = found->second.id;
    data.uFlags = NIF_INFO;
    copyField(data.szInfoTitle, title);
    copyField(data.szInfo, text);
    data.uTimeout = timeoutMs;
    switch (kind) {
        case BalloonIcon::None:
            data.dwInfoFlags = NIIF_NONE;
            break;
        case BalloonIcon::Info:
            data.dwInfoFlags = NIIF_INFO;
            break;
        case BalloonIcon::Warning:
            data.dwInfoFlags = NIIF_WARNING;
            break;
        case BalloonIcon::Error:
            data.dwInfoFlags = NIIF_ERROR;
            break;
    }
    // Kept for the snapshot even when the shell then refuses the balloon.
    lastBalloon_ = title + ": " + text;
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

void Win32Backend::trayHideBalloon(TrayIcon& icon) {
    auto found = trays_.find(&icon);
    if (found == trays_.end() || !found->second.added) return;
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = hidden_;
    data.uID = found->second.id;
    data.uFlags = NIF_INFO;  // an empty text takes the balloon away
    Shell_NotifyIconW(NIM_MODIFY, &data);
}

// Finds the model by its id. Only a right-button release, which opens the icon's popup menu, and a
// left double-click act. Both run through deliver.
void Win32Backend::trayCallback(UINT id, LPARAM event) {
    TrayIcon* icon = nullptr;
    for (auto& [model, state] : trays_) {
        if (state.id == id) icon = state.icon;
    }
    if (icon == nullptr) return;
    // No notification version is set, so lParam carries the mouse message itself.
    switch (static_cast<UINT>(event)) {
        case WM_RBUTTONUP:
            if (PopupMenu* menu = icon->popupMenu()) {
                deliver([menu] { menu->popup(); });
            }
            break;
        case WM_LBUTTONDBLCLK:
            deliver([icon] { icon->doubleClick(); });
            break;
        default:
            break;
    }
}

// --- menus -------------------------------------------------------------------------------------

void Win32Backend::fillMenu(HMENU menu, const std::vector<std::unique_ptr<MenuItem>>& items,
                            const PopupMenu* popup, std::map<UINT, MenuItem*>& commands,
                            UINT& nextId) {
    // `position` counts only the entries actually appended, so SetMenuDefaultItem gets the right
    // index. With A hidden, then B, a separator and C as default, C is at position 2.
    UINT position = 0;
    for (const std::unique_ptr<MenuItem>& item : items) {
        if (!item->visible()) continue;
        if (item->isSeparator()) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            ++position;
            continue;
        }
        const std::string caption =
            popup != nullptr ? popup->displayCaption(*item) : item->caption();
        const UINT state = item->enabled() ? MF_ENABLED : MF_GRAYED;
        // A submenu item gets no id. Its children share `commands` and `nextId`, so ids stay
        // unique across the whole tree.
        if (!item->items().empty()) {
            HMENU sub = CreatePopupMenu();
            fillMenu(sub, item->items(), popup, commands, nextId);
            AppendMenuW(menu, MF_POPUP | MF_STRING | state, reinterpret_cast<UINT_PTR>(sub),
                        widen(caption).c_str());
        } else {
            // Ids start where the caller says; trackPopup starts at 1 because TrackPopupMenuEx
            // returns 0 when nothing was chosen.
            const UINT id = nextId++;
            commands[id] = item.get();
            AppendMenuW(menu, MF_STRING | state, id, widen(caption).c_str());
        }
        // The default item is drawn bold.
        if (item->isDefault()) SetMenuDefaultItem(menu, position, TRUE);
        ++position;
    }
}

// A popup shown this way is owned by the hidden window.
void Win32Backend::popupMenuOpened(PopupMenu& menu) {
    trackPopup(menu, hidden_);
}

void Win32Backend::trackPopup(PopupMenu& menu, HWND owner) {
    HMENU handle = CreatePopupMenu();
    std::map<UINT, MenuItem*> commands;
    UINT nextId = 1;
    fillMenu(handle, menu.items(), &menu, commands, nextId);
    POINT at{};
    GetCursorPos(&at);
    // The menu closes when the user clicks elsewhere only if its owner is in front.
    SetForegroundWindow(owner);
    // With TPM_RETURNCMD the call blocks until the menu closes and returns the chosen id instead
    // of posting WM_COMMAND.
    const UINT chosen = static_cast<UINT>(TrackPopupMenuEx(
        handle, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN, at.x, at.y, owner, nullptr));
    // This empty message after TrackPopupMenuEx is the usual step so that the owner's next popup
    // also closes when the user clicks away.
    PostMessageW(owner, WM_NULL, 0, 0);
    // DestroyMenu also destroys the submenus that fillMenu created.
    DestroyMenu(handle);
    if (chosen == 0) return;
    auto found = commands.find(chosen);
    if (found == commands.end()) return;
    // The item pointer is used only later; deliverLater drops the call if the menu's owner form is
    // destroyed first.
    MenuItem* item = found->second;
    // Runs once the menu is gone, as a command the user chose.
    deliverLater(&menu.owner(), [item] { item->click(); });
}

}  // namespace zr::ui::win32
