// A form's top-level window and its native controls, kept in step with the model.

#include <algorithm>
#include <climits>

#include "ui/application.h"
#include "ui/win32/win32_backend.h"
#include "ui/win32/win32_impl.h"

namespace zr::ui::win32 {

namespace {

// fillMenu numbers menu commands upward from here, and they are looked up in menuCommands_. They
// arrive in WM_COMMAND without a control handle, which is how command() tells them apart from
// control notifications.
constexpr UINT kFirstMenuCommand = 1000;

// The monitor's dots per inch for a window (per-monitor awareness comes from the
// manifest); 96 where the system cannot tell.
int windowDpi(HWND hwnd) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    // The function is looked up once at run time, so the program still starts on systems without
    // GetDpiForWindow. The pointer is null there, and the screen's LOGPIXELSY is used instead.
    static const auto getDpi = reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpi != nullptr && hwnd != nullptr) {
        const UINT dpi = getDpi(hwnd);
        // A result of 0 means the system could not tell, so the screen's value is used.
        if (dpi != 0) return static_cast<int>(dpi);
    }
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

COLORREF toColorRef(const Color& color) {
    return RGB(color.red, color.green, color.blue);
}

// ButtonFace and None both map to the form's face colour.
int systemColorIndex(SystemColor color) {
    switch (color) {
        case SystemColor::Window:
            return COLOR_WINDOW;
        case SystemColor::InactiveCaption:
            return COLOR_INACTIVECAPTION;
        case SystemColor::ButtonFace:
        case SystemColor::None:
            break;
    }
    return COLOR_BTNFACE;
}

std::wstring wideText(const std::string& text) {
    return widen(text);
}

// Joins lines with CR LF, as a multi-line edit control holds them.
std::wstring joinLines(const std::vector<std::string>& lines) {
    // For example, {"a", "b"} gives "a\r\nb" with no line end after the last line, and no lines
    // give empty text.
    std::wstring text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += L"\r\n";
        text += widen(lines[i]);
    }
    return text;
}

}  // namespace

FormWindow::FormWindow(Win32Backend& backend, Form& form) : backend_(backend), form_(&form) {
    // The native form window is made at once; its controls come later, through build.
    create();
}

FormWindow::~FormWindow() {
    for (auto& [model, handle] : controls_) freePicture(handle.picture);
    if (hwnd_ != nullptr) {
        // The user data is cleared first, so formWindowProc stops routing the destruction's
        // messages to this object while it is being torn down.
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);  // its menu and controls go with it
    }
    // The icons are destroyed only after the window that showed them.
    if (icon_ != nullptr) DestroyIcon(icon_);
    if (smallIcon_ != nullptr) DestroyIcon(smallIcon_);
}

void FormWindow::create() {
    // this goes in as the creation parameter for formWindowProc; the style and the 100 by 100 size
    // given here are replaced at once by applyStyle and applySize.
    hwnd_ = CreateWindowExW(WS_EX_CONTROLPARENT, kFormClass, wideText(form_->caption()).c_str(),
                            WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT, CW_USEDEFAULT,
                            100, 100, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    // The dpi is read once the window exists, because it depends on the monitor the window lands
    // on; applySize and the fonts both use it.
    dpi_ = windowDpi(hwnd_);
    // Style, then menu, then size: applySize reads the window's current style, and whether it has
    // a menu, to work out the frame around the client area.
    applyStyle();
    applyMenu();
    applySize();
    applyIcon();
    EnableWindow(hwnd_, form_->enabled() ? TRUE : FALSE);
}

void FormWindow::build() {
    // build can be called again: ensure skips controls that already have a window, and the tab
    // order is redone only when new windows were made.
    const std::size_t before = controls_.size();
    for (Control* control : form_->controls()) ensure(*control);
    if (controls_.size() != before) applyTabOrder();
}

ControlHandle* FormWindow::handle(const Control& control) {
    // Null for a control that has no native window yet.
    auto found = controls_.find(&control);
    return found != controls_.end() ? &found->second : nullptr;
}

HWND FormWindow::controlWindow(const Control& control) {
    ControlHandle* found = handle(control);
    return found != nullptr ? found->hwnd : nullptr;
}

ControlHandle& FormWindow::ensure(Control& control) {
    // A control's containers get their native windows first, recursively, each stopping when it
    // already has one, so a container gets a lower id than its contents. Every native control is a
    // direct child of the form window, placed at absolute coordinates rather than inside its
    // container's window.
    if (auto found = controls_.find(&control); found != controls_.end()) return found->second;
    if (Control* container = control.parent()) ensure(*container);
    ControlHandle& made = controls_[&control];
    made.model = &control;
    // The id travels in WM_COMMAND and WM_NOTIFY, and DM_GETDEFID answers with it.
    made.id = nextId_++;
    createControl(made);
    return made;
}

void FormWindow::createControl(ControlHandle& handle) {
    Control& model = *handle.model;
    // The system class and style are chosen from the control's kind; STATIC is the default, which
    // labels, panels, bevels and images all use.
    const wchar_t* className = L"STATIC";
    DWORD style = WS_CHILD;
    DWORD exStyle = 0;
    switch (model.kind()) {
        case ControlKind::Label: {
            auto& label = static_cast<Label&>(model);
            style |= SS_NOTIFY;
            if (label.alignment() == Alignment::Center) {
                style |= SS_CENTER;
            } else if (label.alignment() == Alignment::Right) {
                style |= SS_RIGHT;
            } else {
                style |= label.wordWrap() ? SS_LEFT : SS_LEFTNOWORDWRAP;
            }
            break;
        }
        case ControlKind::Button:
            className = L"BUTTON";
            style |= static_cast<Button&>(model).isDefault() ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
            break;
        case ControlKind::CheckBox:
            className = L"BUTTON";
            style |= BS_CHECKBOX;  // the model toggles the state
            break;
        case ControlKind::Memo: {
            auto& memo = static_cast<Memo&>(model);
            className = L"EDIT";
            exStyle |= WS_EX_CLIENTEDGE;
            style |= ES_MULTILINE | ES_AUTOVSCROLL;
            if (memo.readOnly()) style |= ES_READONLY;
            if (memo.verticalScrollBar()) style |= WS_VSCROLL;
            // Without word wrap, the edit scrolls sideways instead of breaking lines.
            if (!memo.wordWrap()) style |= ES_AUTOHSCROLL | WS_HSCROLL;
            break;
        }
        case ControlKind::ListView:
            className = WC_LISTVIEWW;
            exStyle |= WS_EX_CLIENTEDGE;
            // Report view with a single selected row, whose selection stays drawn when the list
            // loses the focus.
            style |= LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SINGLESEL;
            break;
        case ControlKind::ProgressBar:
            className = PROGRESS_CLASSW;
            if (static_cast<ProgressBar&>(model).smooth()) style |= PBS_SMOOTH;
            break;
        case ControlKind::StatusBar:
            className = STATUSCLASSNAMEW;
            // Placed at its designed rectangle rather than aligned by itself.
            style |= CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER;
            break;
        case ControlKind::GroupBox:
            className = L"BUTTON";
            style |= BS_GROUPBOX;
            break;
        case ControlKind::Panel:
            // Drawn here: its colour, its raised edge and its caption in the middle.
            style |= SS_OWNERDRAW | SS_NOTIFY;
            break;
        case ControlKind::Bevel:
            style |= SS_ETCHEDHORZ;
            break;
        case ControlKind::Image:
            style |= SS_OWNERDRAW | SS_NOTIFY;
            break;
    }
    if (model.tabStop()) style |= WS_TABSTOP;
    // The control is made at size zero, and syncAll places it.
    handle.hwnd = CreateWindowExW(exStyle, className, L"", style, 0, 0, 0, 0, hwnd_,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(handle.id)),
                                  GetModuleHandleW(nullptr), nullptr);
    // The user data points at this handle. command, notify, colorStatic and the drawing code read
    // it back and accept it only when handle() still returns the same handle for its model.
    SetWindowLongPtrW(handle.hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&handle));
    syncAll(handle);
}

void FormWindow::syncAll(ControlHandle& handle) {
    // syncing stays set for the whole pass, so notifications the control sends in answer to these
    // settings are not taken as the user's and sent back to the model.
    handle.syncing = true;
    // The font goes first, because syncGeometry measures an autosizing label with it.
    syncFont(handle);
    Control& model = *handle.model;
    switch (model.kind()) {
        case ControlKind::CheckBox:
            SendMessageW(handle.hwnd, BM_SETCHECK,
                         static_cast<CheckBox&>(model).checked() ? BST_CHECKED : BST_UNCHECKED, 0);
            break;
        case ControlKind::Memo:
            syncMemo(handle);
            break;
        case ControlKind::ListView: {
            auto& list = static_cast<ListView&>(model);
            syncListStyle(handle);
            syncColumns(handle);
            // Rows are cleared before being inserted from the model, so the list shows only the
            // model's rows.
            SendMessageW(handle.hwnd, LVM_DELETEALLITEMS, 0, 0);
            for (int i = 0; i < list.count(); ++i) insertRow(handle, i);
            break;
        }
        case ControlKind::ProgressBar: {
            auto& bar = static_cast<ProgressBar&>(model);
            SendMessageW(handle.hwnd, PBM_SETRANGE32, static_cast<WPARAM>(bar.min()),
                         static_cast<LPARAM>(bar.max()));
            SendMessageW(handle.hwnd, PBM_SETPOS, static_cast<WPARAM>(bar.position()), 0);
            break;
        }
        case ControlKind::Image: {
            auto& image = static_cast<Image&>(model);
            freePicture(handle.picture);
            // ICO pictures are not decoded here; drawImage decodes them at each paint, at the
            // control's size.
            if (image.pictureFormat() != "ico") handle.picture = decodePicture(image.pictureData());
            break;
        }
        default:
            break;
    }
    // A status bar shows its caption as its simple-mode text; memos and list views carry no window
    // text of their own.
    if (model.kind() == ControlKind::StatusBar) {
        SendMessageW(handle.hwnd, SB_SIMPLE, TRUE, 0);
        SendMessageW(handle.hwnd, SB_SETTEXTW, SB_SIMPLEID,
                     reinterpret_cast<LPARAM>(wideText(model.caption()).c_str()));
    } else if (model.kind() != ControlKind::Memo && model.kind() != ControlKind::ListView) {
        SetWindowTextW(handle.hwnd, wideText(model.caption()).c_str());
    }
    // Geometry comes after the caption, because an autosizing label is measured by its caption,
    // and visibility comes last, so the control appears already in place.
    syncGeometry(handle);
    EnableWindow(handle.hwnd, model.enabled() ? TRUE : FALSE);
    syncVisible(handle);
    handle.syncing = false;
}

RECT FormWindow::absoluteRect(const Control& control) const {
    // Each geometry is relative to its container, so the containers' offsets are added up before
    // scaling. For example, a control at (8, 4) in a panel at (10, 20), inside a group box at (5,
    // 5), lands at (23, 29).
    Rect box = control.geometry();
    for (const Control* up = control.parent(); up != nullptr; up = up->parent()) {
        box.left += up->geometry().left;
        box.top += up->geometry().top;
    }
    return RECT{scale(box.left), scale(box.top), scale(box.left + box.width),
                scale(box.top + box.height)};
}

bool FormWindow::effectivelyVisible(const Control& control) const {
    // A control shows only when it and every container above it are visible.
    for (const Control* up = &control; up != nullptr; up = up->parent()) {
        if (!up->visible()) return false;
    }
    return true;
}

void FormWindow::syncGeometry(ControlHandle& handle) {
    Control& model = *handle.model;
    RECT box = absoluteRect(model);
    // The label is measured with DT_CALCRECT in its own font. A non-wrapping label takes its
    // text's width and height, while a wrapping one keeps its width and takes the height of its
    // wrapped lines.
    if (model.kind() == ControlKind::Label && static_cast<Label&>(model).autoSize()) {
        // The label takes its text's size (a wrapping one keeps its width).
        auto& label = static_cast<Label&>(model);
        HDC dc = GetDC(handle.hwnd);
        HGDIOBJ old = SelectObject(dc, handle.font);
        std::wstring text = wideText(model.caption());
        // An empty caption is measured as one space, so the label keeps one line's height; its
        // width is then set to 0 below.
        if (text.empty()) text = L" ";
        RECT needed{0, 0, label.wordWrap() ? box.right - box.left : 0, 0};
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &needed,
                  DT_CALCRECT | (label.wordWrap() ? DT_WORDBREAK : 0));
        SelectObject(dc, old);
        ReleaseDC(handle.hwnd, dc);
        if (!label.wordWrap()) box.right = box.left + (model.caption().empty() ? 0 : needed.right);
        box.bottom = box.top + needed.bottom;
    }
    SetWindowPos(handle.hwnd, nullptr, box.left, box.top, box.right - box.left,
                 box.bottom - box.top, SWP_NOZORDER | SWP_NOACTIVATE);
    // Auto-sized columns follow the list's new width.
    if (model.kind() == ControlKind::ListView) fitColumns(handle);
}

void FormWindow::syncFont(ControlHandle& handle) {
    // The HFONT belongs to the backend's cache and is not freed here; the TRUE makes the control
    // redraw.
    handle.font = backend_.font(handle.model->font(), dpi_);
    SendMessageW(handle.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(handle.font), TRUE);
}

void FormWindow::syncVisible(ControlHandle& handle) {
    // SW_SHOWNA shows the control without activating it, so the focus stays where it is.
    ShowWindow(handle.hwnd, effectivelyVisible(*handle.model) ? SW_SHOWNA : SW_HIDE);
}

void FormWindow::syncListStyle(ControlHandle& handle) {
    auto& list = static_cast<ListView&>(*handle.model);
    LONG_PTR style = GetWindowLongPtrW(handle.hwnd, GWL_STYLE);
    // Both bits are cleared and set again from the model, so the same code serves a later style
    // change. A list that is not read-only lets its captions be edited in place.
    style &= ~static_cast<LONG_PTR>(LVS_EDITLABELS | LVS_NOSORTHEADER);
    if (!list.readOnly()) style |= LVS_EDITLABELS;
    if (!list.columnClick()) style |= LVS_NOSORTHEADER;
    SetWindowLongPtrW(handle.hwnd, GWL_STYLE, style);
    DWORD extended = LVS_EX_DOUBLEBUFFER;
    if (list.gridLines()) extended |= LVS_EX_GRIDLINES;
    if (list.checkBoxes()) extended |= LVS_EX_CHECKBOXES;
    if (list.rowSelect()) extended |= LVS_EX_FULLROWSELECT;
    // The mask names all four extended styles, so each one is turned off when the model does not
    // ask for it; double buffering is always on.
    SendMessageW(handle.hwnd, LVM_SETEXTENDEDLISTVIEWSTYLE,
                 LVS_EX_GRIDLINES | LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER,
                 static_cast<LPARAM>(extended));
}

void FormWindow::syncColumns(ControlHandle& handle) {
    auto& list = static_cast<ListView&>(*handle.model);
    // Deleting column 0 until the call fails removes every column.
    while (SendMessageW(handle.hwnd, LVM_DELETECOLUMN, 0, 0) != FALSE) {
    }
    int index = 0;
    for (const ListColumn& column : list.columns()) {
        std::wstring caption = wideText(column.caption);
        LVCOLUMNW data{};
        data.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        data.pszText = caption.data();
        // A fixed width is scaled here; auto-sized columns get their widths from fitColumns below.
        data.cx = scale(column.width);
        data.iSubItem = index;
        SendMessageW(handle.hwnd, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(&data));
        ++index;
    }
    fitColumns(handle);
}

void FormWindow::fitColumns(ControlHandle& handle) {
    // The columns that size themselves share what the others leave of the list's width
    // (its scroll bar taken off).
    auto& list = static_cast<ListView&>(*handle.model);
    const auto& columns = list.columns();
    int fixed = 0;
    int sharing = 0;
    for (const ListColumn& column : columns) {
        if (column.autoSize) {
            ++sharing;
        } else {
            fixed += scale(column.width);
        }
    }
    if (sharing == 0) return;
    RECT client{};
    // The client rectangle leaves out a vertical scroll bar, so the sharing columns shrink when
    // one appears.
    GetClientRect(handle.hwnd, &client);
    const int rest = std::max<int>(client.right - fixed, 0);
    int given = 0;
    int seen = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!columns[i].autoSize) continue;
        ++seen;
        const int width = seen == sharing ? rest - given : rest / sharing;
        given += width;
        // A width is sent only when it has changed.
        if (SendMessageW(handle.hwnd, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(i), 0) != width) {
            SendMessageW(handle.hwnd, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(i), width);
        }
    }
}

void FormWindow::insertRow(ControlHandle& handle, int index) {
    // A row is inserted with its caption at the given index, then its sub-items and state are set
    // from the model.
    auto& list = static_cast<ListView&>(*handle.model);
    std::wstring caption = wideText(list.item(index).caption());
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = index;
    item.pszText = caption.data();
    SendMessageW(handle.hwnd, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    updateRow(handle, index);
}

void FormWindow::updateRow(ControlHandle& handle, int index) {
    auto& list = static_cast<ListView&>(*handle.model);
    // An index outside the model's rows is ignored. The earlier syncing value is restored at the
    // end, because this runs inside sync and syncAll as well as from notify.
    if (index < 0 || index >= list.count()) return;
    const ListItem& model = list.item(index);
    const bool was = handle.syncing;
    handle.syncing = true;
    // At least column 0 is written, so a list without columns still shows its captions; column 0
    // holds the caption and column k holds sub-item k - 1.
    const int columns = std::max<int>(1, static_cast<int>(list.columns().size()));
    for (int column = 0; column < columns; ++column) {
        std::wstring text = wideText(column == 0 ? model.caption() : model.subItem(column - 1));
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = text.data();
        SendMessageW(handle.hwnd, LVM_SETITEMTEXTW, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(&item));
    }
    LVITEMW state{};
    // State images 1 and 2 are a list view's unchecked and checked boxes. The state image is
    // touched only when the list has check boxes, and the selection follows the model's selected
    // index.
    state.stateMask = LVIS_SELECTED | (list.checkBoxes() ? LVIS_STATEIMAGEMASK : 0U);
    state.state = (list.selectedIndex() == index ? LVIS_SELECTED : 0U) |
                  (list.checkBoxes() ? INDEXTOSTATEIMAGEMASK(model.checked() ? 2U : 1U) : 0U);
    SendMessageW(handle.hwnd, LVM_SETITEMSTATE, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(&state));
    handle.syncing = was;
}

void FormWindow::syncMemo(ControlHandle& handle) {
    auto& memo = static_cast<Memo&>(*handle.model);
    // The whole text is replaced from the model's lines.
    SetWindowTextW(handle.hwnd, joinLines(memo.lines()).c_str());
}

void FormWindow::sync(ControlHandle& handle, Property property, int index) {
    // Brings one property of the native control in line with the model, with syncing set so that
    // the control's own notifications are ignored meanwhile.
    Control& model = *handle.model;
    handle.syncing = true;
    switch (property) {
        case Property::Geometry:
            syncGeometry(handle);
            break;
        case Property::Caption:
            if (model.kind() == ControlKind::StatusBar) {
                SendMessageW(handle.hwnd, SB_SETTEXTW, SB_SIMPLEID,
                             reinterpret_cast<LPARAM>(wideText(model.caption()).c_str()));
            } else {
                SetWindowTextW(handle.hwnd, wideText(model.caption()).c_str());
            }
            // An autosizing label is measured again for its new caption, and a panel, which draws
            // its caption itself, is repainted.
            if (model.kind() == ControlKind::Label) syncGeometry(handle);
            if (model.kind() == ControlKind::Panel) InvalidateRect(handle.hwnd, nullptr, TRUE);
            break;
        case Property::Font:
            syncFont(handle);
            if (model.kind() == ControlKind::Label) syncGeometry(handle);
            InvalidateRect(handle.hwnd, nullptr, TRUE);
            break;
        case Property::Color:
            InvalidateRect(handle.hwnd, nullptr, TRUE);
            break;
        case Property::Enabled:
            EnableWindow(handle.hwnd, model.enabled() ? TRUE : FALSE);
            break;
        case Property::Visible:
            syncVisible(handle);
            break;
        case Property::TabOrder:
            applyTabOrder();
            break;
        case Property::Checked:
            SendMessageW(handle.hwnd, BM_SETCHECK,
                         static_cast<CheckBox&>(model).checked() ? BST_CHECKED : BST_UNCHECKED, 0);
            break;
        case Property::LinesReset:
            syncMemo(handle);
            break;
        case Property::LineAppended: {
            auto& memo = static_cast<Memo&>(model);
            // The first line comes without a leading line end, and each later one is joined with
            // CR LF. The caret goes to the end of the text, the new line replaces the empty
            // selection there, and the edit scrolls to it, so the existing text is never set
            // again.
            std::wstring line = (index > 0 ? L"\r\n" : L"") + wideText(memo.line(index));
            const LRESULT end = GetWindowTextLengthW(handle.hwnd);
            SendMessageW(handle.hwnd, EM_SETSEL, static_cast<WPARAM>(end), end);
            SendMessageW(handle.hwnd, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line.c_str()));
            SendMessageW(handle.hwnd, EM_SCROLLCARET, 0, 0);
            break;
        }
        case Property::Columns:
            syncColumns(handle);
            break;
        case Property::ItemsCleared:
            SendMessageW(handle.hwnd, LVM_DELETEALLITEMS, 0, 0);
            fitColumns(handle);
            break;
        case Property::ItemInserted:
            insertRow(handle, index);
            fitColumns(handle);  // a scroll bar may have come
            break;
        case Property::ItemRemoved:
            // A removal can take away the scroll bar, so the widths are shared out again.
            SendMessageW(handle.hwnd, LVM_DELETEITEM, static_cast<WPARAM>(index), 0);
            fitColumns(handle);
            break;
        case Property::ItemChanged:
            updateRow(handle, index);
            break;
        case Property::Range: {
            auto& bar = static_cast<ProgressBar&>(model);
            SendMessageW(handle.hwnd, PBM_SETRANGE32, static_cast<WPARAM>(bar.min()),
                         static_cast<LPARAM>(bar.max()));
            SendMessageW(handle.hwnd, PBM_SETPOS, static_cast<WPARAM>(bar.position()), 0);
            break;
        }
        case Property::Position:
            SendMessageW(handle.hwnd, PBM_SETPOS,
                         static_cast<WPARAM>(static_cast<ProgressBar&>(model).position()), 0);
            break;
        case Property::Picture: {
            auto& image = static_cast<Image&>(model);
            freePicture(handle.picture);
            // An ICO picture is drawn straight from the model's bytes, so only other formats are
            // decoded and kept.
            if (image.pictureFormat() != "ico") handle.picture = decodePicture(image.pictureData());
            InvalidateRect(handle.hwnd, nullptr, TRUE);
            break;
        }
        case Property::Style:
            if (model.kind() == ControlKind::ListView) {
                syncListStyle(handle);
            } else if (model.kind() == ControlKind::Button) {
                // BM_SETSTYLE's TRUE redraws the button with or without its default frame.
                SendMessageW(
                    handle.hwnd, BM_SETSTYLE,
                    static_cast<Button&>(model).isDefault() ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON,
                    TRUE);
            } else if (model.kind() == ControlKind::Memo) {
                auto& memo = static_cast<Memo&>(model);
                SendMessageW(handle.hwnd, EM_SETREADONLY, memo.readOnly() ? TRUE : FALSE, 0);
            } else if (model.kind() == ControlKind::ProgressBar) {
                // The smooth style is switched on the existing window rather than by making a new
                // one.
                LONG_PTR style = GetWindowLongPtrW(handle.hwnd, GWL_STYLE);
                style = static_cast<ProgressBar&>(model).smooth() ? (style | PBS_SMOOTH)
                                                                  : (style & ~LONG_PTR{PBS_SMOOTH});
                SetWindowLongPtrW(handle.hwnd, GWL_STYLE, style);
            } else if (model.kind() == ControlKind::Label) {
                syncGeometry(handle);
            }
            // Every style change ends with a repaint.
            InvalidateRect(handle.hwnd, nullptr, TRUE);
            break;
        default:
            break;
    }
    handle.syncing = false;
}

void FormWindow::controlChanged(Control& control, Property property, int index) {
    // After the control itself, every control below it in the container tree is brought up to
    // date, once each and with no index, when its place, visibility or font changes. A change of
    // font reaches only the controls that take their parent's font.
    ControlHandle* shown = handle(control);
    if (shown == nullptr) return;
    sync(*shown, property, index);
    // Controls inside a container follow its place, visibility and (parent) font.
    if (property == Property::Geometry || property == Property::Visible ||
        property == Property::Font) {
        for (auto& [child, childHandle] : controls_) {
            // Walks up the child's containers until the changed control is found among them.
            for (const Control* up = child->parent(); up != nullptr; up = up->parent()) {
                if (up != &control) continue;
                if (property == Property::Font && !child->parentFont()) break;
                sync(childHandle, property, -1);
                break;
            }
        }
    }
}

void FormWindow::controlDestroyed(Control& control) {
    // A control without a native window is ignored; otherwise its decoded picture, its window and
    // its handle go together.
    auto found = controls_.find(&control);
    if (found == controls_.end()) return;
    freePicture(found->second.picture);
    DestroyWindow(found->second.hwnd);
    controls_.erase(found);
}

void FormWindow::formChanged(Property property) {
    // Style and menu changes also redo the size, because they change the frame around a client
    // area that must keep the model's size.
    switch (property) {
        case Property::Caption:
            SetWindowTextW(hwnd_, wideText(form_->caption()).c_str());
            break;
        case Property::Geometry:
            applySize();
            break;
        case Property::Style:
            applyStyle();
            applySize();
            break;
        case Property::Font:
            for (auto& [control, shown] : controls_) {
                // Controls with a font of their own keep it.
                if (control->parentFont()) sync(shown, Property::Font, -1);
            }
            break;
        case Property::Enabled:
            EnableWindow(hwnd_, form_->enabled() ? TRUE : FALSE);
            break;
        case Property::WindowState:
            // Only a visible window follows the model's state, and never while a state change is
            // already being synced, so the WM_SIZE caused by ShowWindow is not turned back into a
            // model change.
            if (IsWindowVisible(hwnd_) && !syncingState_) {
                syncingState_ = true;
                const bool minimized = IsIconic(hwnd_) != FALSE;
                if (form_->windowState() == WindowState::Minimized && !minimized) {
                    ShowWindow(hwnd_, SW_MINIMIZE);
                } else if (form_->windowState() == WindowState::Normal && minimized) {
                    ShowWindow(hwnd_, SW_RESTORE);
                }
                syncingState_ = false;
            }
            break;
        case Property::Menu:
            applyMenu();
            applySize();
            break;
        case Property::Picture:
            applyIcon();
            break;
        default:
            break;
    }
}

void FormWindow::applyStyle() {
    // The style is built from scratch and replaces the old one whole; visibility and the disabled
    // state are carried over from the window as it is now.
    const BorderStyle border = form_->borderStyle();
    const BorderIcons& icons = form_->borderIcons();
    // No WS_CLIPCHILDREN: a group box paints only its frame, the form the face inside it.
    DWORD style = 0;
    DWORD exStyle = WS_EX_CONTROLPARENT;
    switch (border) {
        case BorderStyle::Sizeable:
            style |= WS_OVERLAPPED | WS_CAPTION | WS_THICKFRAME;
            break;
        case BorderStyle::Single:
            style |= WS_OVERLAPPED | WS_CAPTION;
            break;
        case BorderStyle::Dialog:
            style |= WS_POPUP | WS_CAPTION;
            exStyle |= WS_EX_DLGMODALFRAME;
            break;
        case BorderStyle::None:
            style |= WS_POPUP;
            break;
    }
    // The title-bar buttons come with the system menu; a dialog frame has neither
    // minimize nor maximize button.
    if (border != BorderStyle::None && icons.systemMenu) {
        style |= WS_SYSMENU;
        if (border != BorderStyle::Dialog && icons.minimize) style |= WS_MINIMIZEBOX;
        if (border != BorderStyle::Dialog && icons.maximize) style |= WS_MAXIMIZEBOX;
    }
    if (IsWindowVisible(hwnd_)) style |= WS_VISIBLE;
    if (!form_->enabled()) style |= WS_DISABLED;
    SetWindowLongPtrW(hwnd_, GWL_STYLE, static_cast<LONG_PTR>(style));
    SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, static_cast<LONG_PTR>(exStyle));
    // SWP_FRAMECHANGED makes the system recompute and redraw the frame, which changing the style
    // bits alone does not do.
    SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void FormWindow::applySize() {
    // The window's outer size is worked out from the model's client size, scaled, for the current
    // style and, when there is a menu, a menu bar of one row.
    const int width = scale(form_->clientWidth());
    const int height = scale(form_->clientHeight());
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE));
    RECT outer{0, 0, width, height};
    AdjustWindowRectEx(&outer, style, menu_ != nullptr ? TRUE : FALSE, exStyle);
    SetWindowPos(hwnd_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // A menu bar that wraps onto a second row takes client height: give it back.
    RECT client{};
    GetClientRect(hwnd_, &client);
    // For example, a menu bar that wraps to two rows takes 19 more pixels, leaving a client height
    // of 281 where 300 is wanted, so the window is made 19 pixels taller.
    if (client.bottom != height || client.right != width) {
        SetWindowPos(hwnd_, nullptr, 0, 0, outer.right - outer.left + (width - client.right),
                     outer.bottom - outer.top + (height - client.bottom),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void FormWindow::applyMenu() {
    // The command map is rebuilt along with the menu. The new menu, or none, is set before the old
    // one is destroyed, so the window never holds a destroyed menu.
    HMENU old = menu_;
    menuCommands_.clear();
    menu_ = nullptr;
    if (MainMenu* menu = form_->menu()) {
        menu_ = CreateMenu();
        UINT nextId = kFirstMenuCommand;
        backend_.fillMenu(menu_, menu->items(), nullptr, menuCommands_, nextId);
    }
    SetMenu(hwnd_, menu_);
    if (old != nullptr) DestroyMenu(old);
    // DrawMenuBar redraws the bar after the change.
    DrawMenuBar(hwnd_);
}

void FormWindow::applyIcon() {
    // The form's own icon data wins over the application's icons, size by size, and a size that
    // does not decode falls back to the application's icon. Only the form's own icons are
    // destroyed here; the application's belong to the backend.
    if (icon_ != nullptr) DestroyIcon(icon_);
    if (smallIcon_ != nullptr) DestroyIcon(smallIcon_);
    icon_ = nullptr;
    smallIcon_ = nullptr;
    HICON big = backend_.applicationIcon(false);
    HICON small = backend_.applicationIcon(true);
    if (!form_->iconData().empty()) {
        icon_ = iconFromIco(form_->iconData(), GetSystemMetrics(SM_CXICON));
        smallIcon_ = iconFromIco(form_->iconData(), GetSystemMetrics(SM_CXSMICON));
        if (icon_ != nullptr) big = icon_;
        if (smallIcon_ != nullptr) small = smallIcon_;
    }
    SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

void FormWindow::applyTabOrder() {
    // Within each container its controls in tab order (unnumbered ones after, in the order
    // of creation), a container's own controls right after it. The dialog keys follow the
    // windows' order, so the windows are put in this order.
    const std::vector<Control*> all = form_->controls();
    HWND previous = HWND_TOP;
    auto visit = [&](auto&& self, const Control* container) -> void {
        std::vector<Control*> children;
        for (Control* control : all) {
            if (control->parent() == container) children.push_back(control);
        }
        // Controls with a negative tab order sort as INT_MAX, after the numbered ones, and the
        // stable sort keeps their order of creation. For example, tab orders 2, -1, 0, -1 come out
        // as 0, then 2, then the two unnumbered ones in the order they were made.
        std::stable_sort(children.begin(), children.end(), [](Control* a, Control* b) {
            const int left = a->tabOrder() < 0 ? INT_MAX : a->tabOrder();
            const int right = b->tabOrder() < 0 ? INT_MAX : b->tabOrder();
            return left < right;
        });
        for (Control* control : children) {
            if (ControlHandle* shown = handle(*control)) {
                LONG_PTR style = GetWindowLongPtrW(shown->hwnd, GWL_STYLE);
                style = control->tabStop() ? (style | WS_TABSTOP) : (style & ~LONG_PTR{WS_TABSTOP});
                SetWindowLongPtrW(shown->hwnd, GWL_STYLE, style);
                // Each window goes right after the previous one in the sibling order, with the
                // first at the top.
                SetWindowPos(shown->hwnd, previous, 0, 0, 0, 0,
                             SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
                previous = shown->hwnd;
            }
            // A control's own children follow it before its next sibling. Controls without a
            // native window are skipped, but their children are still visited.
            self(self, control);
        }
    };
    // The walk starts from the controls placed directly on the form.
    visit(visit, nullptr);
}

void FormWindow::centre() {
    // The designed position is kept. ScreenCenter centres on the work area of the window's
    // monitor, and any other position on the work area the system reports for the primary monitor.
    // For example, a work area 1920 wide starting at x 0 and a window 600 wide give x 660.
    if (form_->position() == FormPosition::Designed) return;
    RECT window{};
    GetWindowRect(hwnd_, &window);
    RECT area{};
    if (form_->position() == FormPosition::ScreenCenter) {
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY), &info);
        area = info.rcWork;
    } else {
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    }
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    SetWindowPos(hwnd_, nullptr, area.left + (area.right - area.left - width) / 2,
                 area.top + (area.bottom - area.top - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void FormWindow::focusFirst() {
    // With no starting control, the search begins at the form's first control; there is no focus
    // change when no control is found.
    HWND first = GetNextDlgTabItem(hwnd_, nullptr, FALSE);
    if (first != nullptr) SetFocus(first);
}

void FormWindow::visibilityChanged() {
    // Hiding just hides the window. Showing builds any controls added since, sizes the window, and
    // centres it only the first time, so later showings keep the place where the user left it.
    if (!form_->visible()) {
        ShowWindow(hwnd_, SW_HIDE);
        return;
    }
    build();
    applySize();
    if (!placed_) {
        centre();
        placed_ = true;
    }
    // syncingState_ keeps the WM_SIZE caused by this ShowWindow from being taken as the user
    // minimizing or restoring.
    syncingState_ = true;
    ShowWindow(hwnd_,
               form_->windowState() == WindowState::Minimized ? SW_SHOWMINIMIZED : SW_SHOWNORMAL);
    syncingState_ = false;
    SetForegroundWindow(hwnd_);
    // The first control in tab order takes the focus, unless one of the form's controls
    // has it from an earlier showing.
    HWND focus = GetFocus();
    // A focus in another top-level window counts as no focus, so the first control gets it.
    if (focus == nullptr || focus == hwnd_ || GetAncestor(focus, GA_ROOT) != hwnd_) focusFirst();
}

void FormWindow::bringToFront() {
    // A hidden form is left alone. A minimized one is restored and the model is told it is Normal,
    // under syncingState_ so the resulting messages are not echoed back.
    if (!IsWindowVisible(hwnd_)) return;
    if (IsIconic(hwnd_)) {
        syncingState_ = true;
        ShowWindow(hwnd_, SW_RESTORE);
        if (form_->windowState() == WindowState::Minimized) {
            form_->setWindowState(WindowState::Normal);
        }
        syncingState_ = false;
    }
    SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(hwnd_);
}

void FormWindow::clickButton(bool isDefault) {
    // Enter (isDefault) clicks the focused button, or else the first usable default button; Escape
    // clicks the first usable cancel button. A disabled form clicks nothing, and the click reaches
    // the model through deliver.
    if (!form_->enabled()) return;
    Button* target = nullptr;
    if (isDefault) {
        // Enter clicks the focused button, otherwise the default button.
        HWND focus = GetFocus();
        for (auto& [control, shown] : controls_) {
            if (control->kind() == ControlKind::Button && shown.hwnd == focus) {
                target = static_cast<Button*>(shown.model);
            }
        }
    }
    if (target == nullptr) {
        for (Control* control : form_->controls()) {
            if (control->kind() != ControlKind::Button || !control->usable()) continue;
            auto* button = static_cast<Button*>(control);
            if (isDefault ? button->isDefault() : button->isCancel()) {
                target = button;
                break;
            }
        }
    }
    if (target != nullptr && target->usable()) {
        backend_.deliver([target] { target->click(); });
    }
}

void FormWindow::command(int id, int code, HWND control) {
    if (control == nullptr) {
        // Menus (code 0) and accelerators (code 1).
        if (auto found = menuCommands_.find(static_cast<UINT>(id)); found != menuCommands_.end()) {
            MenuItem* item = found->second;
            backend_.deliverLater(form_, [item] { item->click(); });
        } else if (id == IDOK || id == IDCANCEL) {
            // IDOK and IDCANCEL are treated as Enter and Escape.
            clickButton(id == IDOK);
        }
        return;
    }
    if (id == IDOK || id == IDCANCEL) {
        clickButton(id == IDOK);
        return;
    }
    auto* shown = reinterpret_cast<ControlHandle*>(GetWindowLongPtrW(control, GWLP_USERDATA));
    // Notifications caused by the code's own settings are ignored, as are those from a handle that
    // is no longer its model's current one.
    if (shown == nullptr || shown->syncing || handle(*shown->model) != shown) return;
    Control* model = shown->model;
    switch (model->kind()) {
        case ControlKind::Button:
            // Buttons and check boxes answer with BN_CLICKED; labels and images, made with
            // SS_NOTIFY, answer with STN_CLICKED.
            if (code == BN_CLICKED) {
                auto* button = static_cast<Button*>(model);
                backend_.deliver([button] { button->click(); });
            }
            break;
        case ControlKind::CheckBox:
            if (code == BN_CLICKED) {
                auto* box = static_cast<CheckBox*>(model);
                backend_.deliver([box] { box->click(); });
            }
            break;
        case ControlKind::Label:
            if (code == STN_CLICKED) {
                auto* label = static_cast<Label*>(model);
                backend_.deliver([label] { label->click(); });
            }
            break;
        case ControlKind::Image:
            if (code == STN_CLICKED) {
                auto* image = static_cast<Image*>(model);
                backend_.deliver([image] { image->click(); });
            }
            break;
        default:
            break;
    }
}

LRESULT FormWindow::notify(NMHDR* header) {
    auto* shown =
        reinterpret_cast<ControlHandle*>(GetWindowLongPtrW(header->hwndFrom, GWLP_USERDATA));
    // Only list views are handled here; notices from other controls, or from a stale handle,
    // return 0.
    if (shown == nullptr || handle(*shown->model) != shown ||
        shown->model->kind() != ControlKind::ListView) {
        return 0;
    }
    auto* list = static_cast<ListView*>(shown->model);
    switch (header->code) {
        case LVN_ITEMCHANGED: {
            if (shown->syncing) return 0;
            auto* change = reinterpret_cast<NMLISTVIEW*>(header);
            if (change->iItem < 0 || change->iItem >= list->count() ||
                (change->uChanged & LVIF_STATE) == 0) {
                return 0;
            }
            const int index = change->iItem;
            const UINT oldImage = change->uOldState & LVIS_STATEIMAGEMASK;
            const UINT newImage = change->uNewState & LVIS_STATEIMAGEMASK;
            // An old image of 0 means the row had no check box image before, as when it has just
            // been given one, and that is not a click. Image 2 is the checked box.
            if (list->checkBoxes() && oldImage != 0 && newImage != oldImage) {
                const bool checked = newImage == INDEXTOSTATEIMAGEMASK(2U);
                // The model is asked only when the box differs from what the model holds, and the
                // model toggles the box itself.
                if (checked != list->item(index).checked()) {
                    backend_.deliver([list, index] { list->toggleCheck(index); });
                }
                // The row shows what the model holds now.
                if (ControlHandle* still = handle(*list)) updateRow(*still, index);
            }
            // A row that has just become selected is set in the model directly, with syncing on,
            // so the row updates the model sends back do not come round as new notifications.
            if ((change->uNewState & LVIS_SELECTED) != 0 &&
                (change->uOldState & LVIS_SELECTED) == 0 && list->selectedIndex() != index) {
                shown->syncing = true;
                list->setSelectedIndex(index);
                shown->syncing = false;
            }
            return 0;
        }
        case NM_SETFOCUS:
            // The keyboard starts at the first row: Space ticks it, Down moves on.
            if (list->count() > 0 && SendMessageW(header->hwndFrom, LVM_GETNEXTITEM,
                                                  static_cast<WPARAM>(-1), LVNI_FOCUSED) == -1) {
                LVITEMW focus{};
                focus.stateMask = LVIS_FOCUSED;
                focus.state = LVIS_FOCUSED;
                const bool was = shown->syncing;
                shown->syncing = true;
                SendMessageW(header->hwndFrom, LVM_SETITEMSTATE, 0,
                             reinterpret_cast<LPARAM>(&focus));
                shown->syncing = was;
            }
            return 0;
        case LVN_COLUMNCLICK: {
            const int column = reinterpret_cast<NMLISTVIEW*>(header)->iSubItem;
            backend_.deliver([list, column] { list->clickColumn(column); });
            return 0;
        }
        case LVN_ENDLABELEDITW: {
            auto* edit = reinterpret_cast<NMLVDISPINFOW*>(header);
            if (edit->item.pszText == nullptr) return FALSE;  // cancelled
            const int index = edit->item.iItem;
            // The edited text is converted to UTF-8 and copied into the handler.
            std::string caption = narrow(edit->item.pszText);
            backend_.deliver([list, index, caption] { list->editCaption(index, caption); });
            return FALSE;  // the model's rows are shown instead
        }
        default:
            return 0;
    }
}

HBRUSH FormWindow::colorStatic(HDC dc, HWND control) {
    // An unknown or stale control gets the button-face brush. Otherwise the text takes the font's
    // colour over a transparent background. The background is the control's own system colour, or
    // else its nearest container's, or else the window colour for a memo and the face colour for
    // the rest. The brushes are the system's own and are never deleted.
    auto* shown = reinterpret_cast<ControlHandle*>(GetWindowLongPtrW(control, GWLP_USERDATA));
    if (shown == nullptr || handle(*shown->model) != shown) {
        return GetSysColorBrush(COLOR_BTNFACE);
    }
    const Control& model = *shown->model;
    SetTextColor(dc, toColorRef(model.font().color));
    SetBkMode(dc, TRANSPARENT);
    SystemColor color = model.systemColor();
    if (color == SystemColor::None) {
        // The parent's colour: a container's, or the form's face.
        for (const Control* up = model.parent(); up != nullptr; up = up->parent()) {
            if (up->systemColor() != SystemColor::None) {
                color = up->systemColor();
                break;
            }
        }
    }
    if (color == SystemColor::None && model.kind() == ControlKind::Memo) {
        color = SystemColor::Window;
    }
    const int index = systemColorIndex(color);
    SetBkColor(dc, GetSysColor(index));
    return GetSysColorBrush(index);
}

void FormWindow::drawPanel(DRAWITEMSTRUCT* item, ControlHandle& shown) {
    const auto& panel = static_cast<const Panel&>(*shown.model);
    RECT box = item->rcItem;
    FillRect(item->hDC, &box, colorStatic(item->hDC, item->hwndItem));
    // BF_ADJUST shrinks box inside the edge, so the caption is centred within it; DT_NOPREFIX
    // shows "&" as itself.
    if (panel.bevelOuter()) DrawEdge(item->hDC, &box, BDR_RAISEDINNER, BF_RECT | BF_ADJUST);
    const std::wstring text = wideText(panel.caption());
    HGDIOBJ old = SelectObject(item->hDC, shown.font);
    DrawTextW(item->hDC, text.c_str(), static_cast<int>(text.size()), &box,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(item->hDC, old);
}

void FormWindow::drawImage(DRAWITEMSTRUCT* item) {
    auto* shown =
        reinterpret_cast<ControlHandle*>(GetWindowLongPtrW(item->hwndItem, GWLP_USERDATA));
    // Both owner-drawn kinds come here, panels as well as images. An ICO picture is decoded at
    // each paint at the control's width and destroyed after drawing. Other pictures, decoded when
    // the picture changed, are blended with their per-pixel alpha, stretched from their pixel size
    // to the scaled size at the top-left corner.
    if (shown == nullptr || handle(*shown->model) != shown) return;
    if (shown->model->kind() == ControlKind::Panel) {
        drawPanel(item, *shown);
        return;
    }
    const auto& image = static_cast<const Image&>(*shown->model);
    FillRect(item->hDC, &item->rcItem, colorStatic(item->hDC, item->hwndItem));
    if (image.pictureFormat() == "ico") {
        const int size = item->rcItem.right - item->rcItem.left;
        if (HICON icon = iconFromIco(image.pictureData(), size)) {
            DrawIconEx(item->hDC, 0, 0, icon, size, item->rcItem.bottom - item->rcItem.top, 0,
                       nullptr, DI_NORMAL);
            DestroyIcon(icon);
        }
        return;
    }
    const Picture& picture = shown->picture;
    // When decoding gave no bitmap, only the background is drawn.
    if (picture.bitmap == nullptr) return;
    HDC source = CreateCompatibleDC(item->hDC);
    HGDIOBJ old = SelectObject(source, picture.bitmap);
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(item->hDC, 0, 0, scale(picture.width), scale(picture.height), source, 0, 0,
               picture.width, picture.height, blend);
    SelectObject(source, old);
    DeleteDC(source);
}

LRESULT FormWindow::windowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE:
            // The model decides: the main form may end the program, another form hides, a
            // modal one ends its loop.
            if (form_->enabled()) {
                // A disabled form ignores the close box.
                Form* form = form_;
                backend_.deliver([form] { form->close(); });
            }
            return 0;
        case WM_COMMAND:
            command(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
            return 0;
        case WM_NOTIFY:
            return notify(reinterpret_cast<NMHDR*>(lParam));
        case DM_GETDEFID:
            // IsDialogMessageW asks the window for its default button this way. The answer is the
            // first usable default button's id with DC_HASDEFID in the high word, or 0 when there
            // is no such button.
            for (Control* control : form_->controls()) {
                if (control->kind() == ControlKind::Button && control->usable() &&
                    static_cast<Button*>(control)->isDefault()) {
                    if (ControlHandle* shown = handle(*control)) {
                        return MAKELRESULT(shown->id, DC_HASDEFID);
                    }
                }
            }
            return 0;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
            // colorStatic answers both kinds of colour message with the brush for the control's
            // background.
            return reinterpret_cast<LRESULT>(
                colorStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam)));
        case WM_DRAWITEM:
            drawImage(reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
            // TRUE tells the system the item was drawn.
            return TRUE;
        case WM_SETCURSOR: {
            auto* over = reinterpret_cast<HWND>(wParam);
            // Over the client area of a control whose model asks for a hand, the hand cursor is
            // shown; everything else goes to DefWindowProcW.
            if (over != hwnd_ && LOWORD(lParam) == HTCLIENT) {
                auto* shown =
                    reinterpret_cast<ControlHandle*>(GetWindowLongPtrW(over, GWLP_USERDATA));
                if (shown != nullptr && handle(*shown->model) == shown &&
                    shown->model->cursor() == Cursor::Hand) {
                    SetCursor(LoadCursorW(nullptr, IDC_HAND));
                    return TRUE;
                }
            }
            break;
        }
        case WM_CONTEXTMENU: {
            // A disabled form shows no popup menu. Otherwise the control under the click offers
            // its own popup menu first, then the form's; with neither, the message goes to
            // DefWindowProcW.
            if (!form_->enabled()) return 0;
            PopupMenu* menu = form_->popupMenu();
            auto* over = reinterpret_cast<HWND>(wParam);
            if (over != hwnd_) {
                auto* shown =
                    reinterpret_cast<ControlHandle*>(GetWindowLongPtrW(over, GWLP_USERDATA));
                if (shown != nullptr && handle(*shown->model) == shown &&
                    shown->model->popupMenu() != nullptr) {
                    menu = shown->model->popupMenu();
                }
            }
            if (menu != nullptr) {
                backend_.deliver([menu] { menu->popup(); });
                return 0;
            }
            break;
        }
        case WM_ACTIVATE:
            // The control that had the focus gets it back, as in a dialog box.
            if (LOWORD(wParam) == WA_INACTIVE) {
                HWND focus = GetFocus();
                // Only a direct child of the form is remembered, and every native control is one.
                if (focus != nullptr && GetParent(focus) == hwnd_) lastFocus_ = focus;
            } else if (lastFocus_ != nullptr && IsWindow(lastFocus_) &&
                       IsWindowEnabled(lastFocus_) && IsWindowVisible(lastFocus_)) {
                // Returning 0 skips DefWindowProcW, which would otherwise set the focus itself.
                SetFocus(lastFocus_);
                return 0;
            }
            break;
        case WM_SIZE:
            // Size changes caused by the code's own ShowWindow are ignored.
            if (syncingState_) break;
            if (wParam == SIZE_MINIMIZED && form_->windowState() != WindowState::Minimized) {
                Form* form = form_;
                // A minimize by the user reaches the model later, through deliverLater. A restore
                // sets the model at once, under syncingState_, so formChanged does not call
                // ShowWindow again.
                backend_.deliverLater(form, [form] { form->minimize(); });
            } else if (wParam == SIZE_RESTORED && form_->windowState() == WindowState::Minimized) {
                syncingState_ = true;
                form_->setWindowState(WindowState::Normal);
                syncingState_ = false;
            }
            break;
        case 0x02E0: {  // WM_DPICHANGED: the window moved to a monitor of another density
            // The high word of wParam is the new vertical dpi. Fonts and control geometry are
            // redone at that dpi, and the window moves to the suggested corner. applySize then
            // gives it the client size the model asks for at the new density, in place of the
            // suggested size.
            dpi_ = HIWORD(wParam);
            for (auto& [control, shown] : controls_) {
                syncFont(shown);
                syncGeometry(shown);
            }
            auto* suggested = reinterpret_cast<RECT*>(lParam);
            SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            applySize();
            return 0;
        }
        default:
            break;
    }
    return DefWindowProcW(hwnd_, message, wParam, lParam);
}

}  // namespace zr::ui::win32
