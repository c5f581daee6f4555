// The native controls read back: texts, states, rows, fonts, places, menus, pictures.

#include <cstdio>
#include <string>

using namespace std::string_literals;

#include "win32_fixture.h"

#include <commdlg.h>
#include <dlgs.h>

#include <atomic>
#include <optional>
#include <thread>

namespace zr::ui::win32::testing {
namespace {

using ControlsTest = Win32Test;

RECT placeInClient(HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

std::string rowText(HWND list, int row, int column) {
    wchar_t buffer[256] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = buffer;
    item.cchTextMax = 256;
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return narrow(buffer);
}

// The bytes of a file of the source tree.
std::string sourceFile(const char* name) {
    std::string bytes;
    if (FILE* file = std::fopen((std::string(ZR_SOURCE_DIR) + "/" + name).c_str(), "rb")) {
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) bytes.append(buffer, got);
        std::fclose(file);
    }
    return bytes;
}

// LVIS_STATEIMAGEMASK as the mask keeps only the state-image bits. With check boxes, image 2 is
// the ticked box and image 1 the empty one, so any other value reads as unticked, including 0 for
// a row with no image.
bool rowChecked(HWND list, int row) {
    const auto state = static_cast<UINT>(
        SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK));
    return state == INDEXTOSTATEIMAGEMASK(2U);
}

// Asks the control which font it draws with and copies that font's description. If the control
// returns a null handle, GetObjectW fails and the zero-filled LOGFONTW comes back.
LOGFONTW fontOf(HWND control) {
    LOGFONTW font{};
    auto* handle = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    GetObjectW(handle, sizeof(font), &font);
    return font;
}

// The first change comes from a simulated user click and the later ones from code. Setting the
// state the box already has must not run onClick, while a real change made by code must run it and
// reach the native box.
TEST_F(ControlsTest, CheckBoxClickGoesThroughTheModelWhichRunsItsHandlerOnEveryChange) {
    TestForm form("Form1");
    form.show();
    int clicks = 0;
    form.CheckBox1.onClick = [&] { ++clicks; };
    HWND box = control(form.CheckBox1);
    click(box);
    EXPECT_TRUE(form.CheckBox1.checked());
    EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(clicks, 1);
    form.CheckBox1.setChecked(true);  // the state it has: nothing runs
    EXPECT_EQ(clicks, 1);
    form.CheckBox1.setChecked(false);  // by code: runs
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
}

TEST_F(ControlsTest, ButtonShowsItsCaptionAndRunsItsHandler) {
    TestForm form("Form1");
    form.show();
    int clicks = 0;
    form.Button1.onClick = [&] { ++clicks; };
    // The ampersand marks the access key, and the window text returns it as it stands.
    EXPECT_EQ(windowText(control(form.Button1)), "&Button");
    click(control(form.Button1));
    EXPECT_EQ(clicks, 1);
    form.Button1.setEnabled(false);
    EXPECT_FALSE(IsWindowEnabled(control(form.Button1)));
}

// Three rows are added in the order zeta, alpha, mid. The compare gives negative, zero or positive
// like std::string::compare, so the control shows alpha, mid, zeta. Model indexes follow that
// shown order.
TEST_F(ControlsTest, ListViewShowsTheModelsRowsInItsOrderAndTakesTheUsersTicks) {
    TestForm form("Form1");
    ListView& list = form.ListView1;
    list.setColumns({{"Name", 120, false}, {"State", 80, true}});
    list.setCheckBoxes(true);
    list.setGridLines(true);
    list.setRowSelect(true);
    list.setSorted(true);
    list.setCompare([](const std::string& a, const std::string& b) { return a.compare(b); });
    form.show();
    // Rows are added after show, so they go straight into the live control. setSubItem(0, ...)
    // fills the second column, which is why the checks below read column 1.
    list.add("zeta").setSubItem(0, "OK");
    list.add("alpha").setSubItem(0, "Missing");
    list.add("mid");
    HWND lv = control(list);
    ASSERT_EQ(SendMessageW(lv, LVM_GETITEMCOUNT, 0, 0), 3);
    EXPECT_EQ(rowText(lv, 0, 0), "alpha");
    EXPECT_EQ(rowText(lv, 0, 1), "Missing");
    EXPECT_EQ(rowText(lv, 2, 0), "zeta");
    EXPECT_EQ(rowText(lv, 2, 1), "OK");
    const auto extended = static_cast<DWORD>(SendMessageW(lv, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
    EXPECT_NE(extended & LVS_EX_GRIDLINES, 0u);
    EXPECT_NE(extended & LVS_EX_CHECKBOXES, 0u);
    EXPECT_NE(extended & LVS_EX_FULLROWSELECT, 0u);

    // A caption change re-sorts the row into its place.
    list.item(0).setCaption("omega");
    // After row 0 ("alpha") is renamed "omega", the order becomes mid, omega, zeta. The "Missing"
    // sub-item moves with its row to index 1.
    EXPECT_EQ(rowText(lv, 0, 0), "mid");
    EXPECT_EQ(rowText(lv, 1, 0), "omega");
    EXPECT_EQ(rowText(lv, 1, 1), "Missing");

    // The user ticks a row: the model takes it and runs onChange.
    int changes = 0;
    list.onChange = [&](ListItem&) { ++changes; };
    LVITEMW tick{};
    tick.stateMask = LVIS_STATEIMAGEMASK;
    tick.state = INDEXTOSTATEIMAGEMASK(2U);
    // Writes state image 2 straight into the native control, as a click on the box would. The
    // model learns of the tick only through the control's own change notification. The handler
    // only has to run at least once.
    SendMessageW(lv, LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&tick));
    // Row 2 is "zeta", both in the model and in the control.
    EXPECT_TRUE(list.item(2).checked());
    EXPECT_GE(changes, 1);
    // Ticks set by code show.
    list.item(0).setChecked(true);
    EXPECT_TRUE(rowChecked(lv, 0));
    EXPECT_FALSE(rowChecked(lv, 1));
    list.clear();
    EXPECT_EQ(SendMessageW(lv, LVM_GETITEMCOUNT, 0, 0), 0);
}

// The selection window's rows are ticked with the keyboard: Space ticks the focused row,
// Down moves to the next one.
TEST_F(ControlsTest, SpaceTicksTheFocusedRowAndDownMovesOn) {
    TestForm form("Form1");
    ListView& list = form.ListView1;
    list.setColumns({{"Name", 120, true}});
    list.setCheckBoxes(true);
    list.setRowSelect(true);
    list.setReadOnly(true);
    list.setSorted(true);
    for (const char* name : {"spyware", "ads", "p2p", "malware"}) list.add(name);
    list.setTabOrder(0);
    int changes = 0;
    list.onChange = [&](ListItem&) { ++changes; };
    form.show();
    HWND lv = control(list);
    ASSERT_EQ(GetFocus(), lv);
    for (const WPARAM key : {VK_SPACE, VK_DOWN, VK_SPACE}) {
        // The keys are posted, not sent, so they pass through the message loop as typed keys do.
        // The key-up lParam sets bits 30 and 31, the previous-state and transition flags the
        // system gives a released key. Space ticks "ads", Down moves to "malware", Space ticks it;
        // "p2p" stays unticked.
        PostMessageW(lv, WM_KEYDOWN, key, 0);
        PostMessageW(lv, WM_KEYUP, key, 0xC0000000);
    }
    ASSERT_TRUE(runUntil([&] { return list.item(1).checked(); }));
    EXPECT_TRUE(list.item(0).checked());
    EXPECT_FALSE(list.item(2).checked());
    EXPECT_TRUE(rowChecked(lv, 0));
    EXPECT_TRUE(rowChecked(lv, 1));
}

TEST_F(ControlsTest, ColumnHeadersReportClicks) {
    TestForm form("Form1");
    form.ListView1.setColumns({{"Name", 120, false}, {"State", 80, false}});
    int clicked = -1;
    form.ListView1.onColumnClick = [&](int column) { clicked = column; };
    form.show();
    // Builds the header-click notification that a list view sends to its parent and sends it to
    // the form. The handler must receive column index 1. clicked starts at -1, so a handler that
    // never ran shows up as a failure.
    NMLISTVIEW header{};
    header.hdr.hwndFrom = control(form.ListView1);
    header.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(header.hdr.hwndFrom));
    header.hdr.code = LVN_COLUMNCLICK;
    header.iItem = -1;
    header.iSubItem = 1;
    SendMessageW(window(form), WM_NOTIFY, header.hdr.idFrom, reinterpret_cast<LPARAM>(&header));
    EXPECT_EQ(clicked, 1);
}

TEST_F(ControlsTest, MemoHoldsItsLinesProgressAndStatusFollowTheModel) {
    TestForm form("Form1");
    Memo memo(form, "Memo1");
    memo.setBounds(10, 10, 200, 80);
    memo.setReadOnly(true);
    ProgressBar bar(form, "ProgressBar1");
    bar.setBounds(10, 100, 200, 17);
    StatusBar status(form, "StatusBar1");
    status.setBounds(0, 180, 300, 20);
    // A line added before show must still appear once the window exists. The lines are joined with
    // CRLF, and the last line has no trailing break.
    memo.addLine("first");
    form.show();
    memo.addLine("second");
    memo.addLine("third");
    EXPECT_EQ(windowText(control(memo)), "first\r\nsecond\r\nthird");
    EXPECT_NE(GetWindowLongPtrW(control(memo), GWL_STYLE) & ES_READONLY, 0);
    memo.clear();
    EXPECT_EQ(windowText(control(memo)), "");

    bar.setMax(200);
    bar.setPosition(150);
    EXPECT_EQ(SendMessageW(control(bar), PBM_GETPOS, 0, 0), 150);
    // With FALSE as wParam, PBM_GETRANGE returns the upper limit, so this checks that setMax(200)
    // reached the control.
    EXPECT_EQ(SendMessageW(control(bar), PBM_GETRANGE, FALSE, 0), 200);

    status.setText("Ready");
    wchar_t text[64] = {};
    // Reads part 0, the only part the status bar is given text for here.
    SendMessageW(control(status), SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(narrow(text), "Ready");
}

TEST_F(ControlsTest, FontsAreTahomaAtTheirPixelSizeWithBoldAndUnderline) {
    TestForm form("Form1");
    Font bold;
    bold.bold = true;
    bold.underline = true;
    bold.color = colors::kRed;
    // The label's font is set before show, so the window is created with it. Button1 keeps the
    // default font and serves as the plain case.
    form.Label1.setFont(bold);
    form.show();
    const LOGFONTW plain = fontOf(control(form.Button1));
    EXPECT_EQ(narrow(plain.lfFaceName), "Tahoma");
    EXPECT_EQ(plain.lfHeight, -11);  // 8 points at 96 dpi
    EXPECT_EQ(plain.lfWeight, FW_NORMAL);
    const LOGFONTW label = fontOf(control(form.Label1));
    EXPECT_EQ(label.lfWeight, FW_BOLD);
    EXPECT_TRUE(label.lfUnderline);
    // The colour is the one the label paints its text with.
    HDC dc = GetDC(control(form.Label1));
    // Sends the colour query that a static control sends its parent while painting. The form's
    // handler must set the label's text colour on this DC, and colors::kRed must read back as pure
    // red. The DC from GetDC is released afterwards.
    SendMessageW(window(form), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                 reinterpret_cast<LPARAM>(control(form.Label1)));
    EXPECT_EQ(GetTextColor(dc), RGB(255, 0, 0));
    ReleaseDC(control(form.Label1), dc);
}

TEST_F(ControlsTest, ControlsSitAtTheirDesignedPlacesAlsoInsideGroupBoxes) {
    TestForm form("Form1");
    GroupBox group(form, "GroupBox1");
    group.setBounds(150, 5, 140, 80);
    group.setCaption("Options");
    CheckBox inside(form, "CheckBox2");
    inside.setParent(&group);
    inside.setBounds(8, 20, 120, 17);
    inside.setCaption("Inside");
    form.show();
    const RECT button = placeInClient(control(form.Button1));
    EXPECT_EQ(button.left, 10);
    EXPECT_EQ(button.top, 10);
    EXPECT_EQ(button.right - button.left, 80);
    EXPECT_EQ(button.bottom - button.top, 25);
    const RECT box = placeInClient(control(inside));
    // The check box's offset inside the group box is added to the group's place: 150 + 8 = 158 and
    // 5 + 20 = 25. So the result is relative to the form's client area.
    EXPECT_EQ(box.left, 158);
    EXPECT_EQ(box.top, 25);
    // A hidden group box hides what it holds; moving it moves them.
    group.setVisible(false);
    EXPECT_FALSE(IsWindowVisible(control(inside)));
    group.setVisible(true);
    EXPECT_TRUE(IsWindowVisible(control(inside)));
    group.setBounds(100, 5, 140, 80);
    // Moving the group from left 150 to 100 must carry the inner box along: 100 + 8 = 108.
    EXPECT_EQ(placeInClient(control(inside)).left, 108);
}

// The label keeps its designed top-left corner at (10, 70). The longer caption must make it more
// than twice as wide, and at least as tall as the 11-pixel font.
TEST_F(ControlsTest, AutoSizedLabelsTakeTheSizeOfTheirText) {
    TestForm form("Form1");
    form.show();
    const RECT before = placeInClient(control(form.Label1));
    form.Label1.setCaption("A much longer label text");
    const RECT after = placeInClient(control(form.Label1));
    EXPECT_EQ(after.left, 10);
    EXPECT_EQ(after.top, 70);
    EXPECT_GT(after.right - after.left, 2 * (before.right - before.left));
    EXPECT_GE(after.bottom - after.top, 11);
}

TEST_F(ControlsTest, MainMenuItemsRunAfterTheMenuClosesAndTheDefaultItemIsBold) {
    TestForm form("Form1");
    MainMenu menu(form, "MainMenu1");
    MenuItem& file = menu.add("Plik1", "&File");
    MenuItem& open = file.add("Open1", "&Open");
    // A caption of "-" becomes a separator, so the submenu has three entries and Exit sits at
    // position 2. GetMenuDefaultItem is called with TRUE, so it answers by position.
    file.add("N1", "-");
    MenuItem& exit = file.add("Wyjd1", "E&xit");
    exit.setDefault(true);
    int opened = 0;
    open.onClick = [&] { ++opened; };
    form.setMenu(&menu);
    form.show();
    HMENU sub = GetSubMenu(GetMenu(window(form)), 0);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(GetMenuItemCount(sub), 3);
    EXPECT_EQ(GetMenuDefaultItem(sub, TRUE, 0), 2u);
    wchar_t caption[32] = {};
    GetMenuStringW(sub, 0, caption, 32, MF_BYPOSITION);
    EXPECT_EQ(narrow(caption), "&Open");
    // The user picks "Open": the command runs once the menu's message has returned.
    const UINT id = GetMenuItemID(sub, 0);
    // SendMessageW returns only after the form has handled the command. Because opened is still 0
    // at that point, the handler must have been deferred, and runUntil pumps the loop until it
    // runs.
    SendMessageW(window(form), WM_COMMAND, MAKEWPARAM(id, 0), 0);
    EXPECT_EQ(opened, 0);
    ASSERT_TRUE(runUntil([&] { return opened == 1; }));
    // Items changed later show at once.
    open.setEnabled(false);
    // The submenu is looked up again, so the check holds whether disabling edits the existing menu
    // or builds a new one.
    sub = GetSubMenu(GetMenu(window(form)), 0);
    EXPECT_NE(GetMenuState(sub, 0, MF_BYPOSITION) & MF_GRAYED, 0u);
}

// The system's save dialog runs a loop of its own: the test plays the user from another
// thread, as a second program would.
std::thread userOfTheDialog(const wchar_t* title, std::string name, std::string* shownName) {
    // Runs on its own thread because execute blocks the test thread inside the dialog's loop. It
    // polls up to 2000 times at 10 ms for a window of class #32770 with the title, and the title
    // pointer must outlive the thread. If no window is found in that time, the thread just
    // returns.
    return std::thread([title, name = std::move(name), shownName] {
        HWND box = nullptr;
        for (int i = 0; i < 2000 && box == nullptr; ++i) {
            box = FindWindowW(L"#32770", title);
            if (box == nullptr) Sleep(10);
        }
        if (box == nullptr) return;
        if (shownName != nullptr) {
            wchar_t shown[MAX_PATH] = {};
            // Reads the name the dialog shows before anything is typed. The test expects this to
            // be the preset fileName.
            SendMessageW(box, CDM_GETSPEC, MAX_PATH, reinterpret_cast<LPARAM>(shown));
            *shownName = narrow(shown);
        }
        // An empty name plays the user who cancels. IDCANCEL is posted so this thread does not
        // wait on the dialog.
        if (name.empty()) {
            PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
            return;
        }
        const std::wstring wide = widen(name);
        // The name is written to both cmb13 and edt1, so it lands in whichever control this dialog
        // uses for the file name.
        SendMessageW(box, CDM_SETCONTROLTEXT, cmb13, reinterpret_cast<LPARAM>(wide.c_str()));
        SendMessageW(box, CDM_SETCONTROLTEXT, edt1, reinterpret_cast<LPARAM>(wide.c_str()));
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
}

TEST_F(ControlsTest, SaveDialogShowsItsTitleAndNameAndGivesThePathWithTheExtension) {
    TestForm form("Form4");
    SaveDialog dialog(form, "SaveDialog1");
    dialog.title = "Save update log";
    dialog.fileName = "update.log";
    // Given as "*.txt", the default extension must still be appended to the typed "saved-log",
    // giving a path that contains "saved-log.txt".
    dialog.defaultExt = "*.txt";
    dialog.filter = "Text files (*.txt)|*.txt";
    dialog.hideReadOnly = true;
    // A name without its extension, in the folder the dialog opens in.
    const std::string typed = "saved-log";
    std::string shownName;
    std::thread user = userOfTheDialog(L"Save update log", typed, &shownName);
    const std::optional<std::string> path = dialog.execute();
    user.join();
    EXPECT_EQ(shownName, "update.log");
    ASSERT_TRUE(path.has_value());
    EXPECT_NE(path->find("saved-log.txt"), std::string::npos) << *path;

    std::thread cancel = userOfTheDialog(L"Save update log", {}, nullptr);
    // The second run is cancelled, so execute must return an empty optional instead of a path.
    EXPECT_FALSE(dialog.execute().has_value());
    cancel.join();
}

TEST_F(ControlsTest, TheDonationPictureIsDecodedFromItsGif) {
    const std::string bytes = sourceFile("resources/donate.gif");
    ASSERT_FALSE(bytes.empty());
    // The picture is checked for its 92 x 26 size. Bytes that are not an image must give a null
    // bitmap instead of failing another way.
    Picture picture = decodePicture(bytes);
    ASSERT_NE(picture.bitmap, nullptr);
    EXPECT_EQ(picture.width, 92);
    EXPECT_EQ(picture.height, 26);
    freePicture(picture);
    EXPECT_EQ(decodePicture("not a picture").bitmap, nullptr);
}

TEST_F(ControlsTest, IconsOfTheWantedSizeComeFromTheIcoFile) {
    const std::string bytes = sourceFile("resources/zodaraziz.ico");
    ASSERT_FALSE(bytes.empty());
    for (const int size : {16, 32, 48}) {
        HICON icon = iconFromIco(bytes, size);
        ASSERT_NE(icon, nullptr) << size;
        ICONINFO info{};
        GetIconInfo(icon, &info);
        BITMAP bitmap{};
        // GetIconInfo hands back bitmaps that the caller has to delete. An icon without colour has
        // only a mask, whose width is the icon's width. Each bitmap, and then the icon, is freed
        // before the next size.
        GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof(bitmap),
                   &bitmap);
        EXPECT_EQ(bitmap.bmWidth, size);
        if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
    EXPECT_EQ(iconFromIco("\0\0\1\0\5\0"s, 16), nullptr);
}

TEST_F(ControlsTest, DestroyedControlsTakeTheirWindowsWithThem) {
    TestForm form("Form1");
    form.show();
    HWND hwnd = nullptr;
    {
        Button extra(form, "Extra");
        extra.setBounds(100, 10, 80, 25);
        ASSERT_TRUE(
            runUntil([&] { return win.existingWindow(form)->controlWindow(extra) != nullptr; }));
        hwnd = win.existingWindow(form)->controlWindow(extra);
        EXPECT_TRUE(IsWindow(hwnd));
    }
    // Leaving the block destroys the Button, and its native window must be destroyed with it.
    EXPECT_FALSE(IsWindow(hwnd));
}

}  // namespace
}  // namespace zr::ui::win32::testing
