// The program's five windows, created as the Windows program creates them, read back from
// the native controls: every control where its form put it, with its text and font, and
// each window at its designed client size.

#include <map>

#include "about/about_form.h"
#include "app/context.h"
#include "app/main_form.h"
#include "app/window_set.h"
#include "settings/devodazir_set.h"
#include "settings/settings_form.h"
#include "support/recording_shell.h"
#include "support/temp_app_folder.h"
#include "update/form4.h"
#include "win32_fixture.h"

namespace zr::ui::win32::testing {
namespace {

// Starts the whole application on a fresh folder with a manifest, settings and one blocklist, so
// every window exists before a test reads it.
class WindowsTest : public Win32Test {
  protected:
    WindowsTest() {
        // Configured: showing the main window asks no first-run question.
        folder.write("versions.zusf",
                     "[level1]\r\nversion=2012\r\nurl=http://127.0.0.1:9/level1\r\n"
                     "[ads]\r\nversion=7\r\nurl=http://127.0.0.1:9/ads\r\n");
        folder.write("settings.dat", "[security]\r\ninterval=5\r\nads=1\r\n");
        folder.write("blocklists/level1", "x");
        app::Context& context = app::context();
        // A fresh Context drops whatever an earlier test left in the global one.
        context = app::Context{};
        context.appFolder = folder.path();
        context.updateHost = "127.0.0.1:9";
        context.shell = &shell;
        // Creates the global forms read through app::MainForm and the others; the destructor's
        // shutDown ends them.
        app::startUp();
        // Nothing may tick while the windows are examined.
        app::MainForm->Timer1.setEnabled(false);
        app::MainForm->Timer2.setEnabled(false);
    }
    ~WindowsTest() override { app::shutDown(); }

    // The five windows in a fixed order; SCOPED_TRACE names the one a failure belongs to.
    std::vector<Form*> forms() const {
        return {app::MainForm, update::Form4, settings::SettingsForm, settings::DevodazirSet,
                about::AboutForm};
    }

    // Members are built before the constructor body and destroyed after the destructor's shutDown,
    // so the folder and shell outlive the application.
    zr::test::TempAppFolder folder;
    zr::test::RecordingShell shell;
};

// GetWindowRect gives screen coordinates; mapping from the screen (nullptr) into the parent turns
// both corners, the RECT's two POINTs, into client coordinates.
RECT placeInClient(HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

TEST_F(WindowsTest, EachWindowHasItsDesignedCaptionClientSizeAndFrame) {
    struct Design {
        const char* caption;
        int width;
        int height;
    };
    const std::map<std::string, Design> designs = {
        {"MainForm", {"Zu Rodidaziz Uzovavu", 573, 286}},
        {"Form4", {"Update log", 428, 287}},
        {"SettingsForm", {"Application settings", 478, 233}},
        {"DevodazirSet", {"Devodazir settings", 314, 233}},
        {"AboutForm", {"About application", 338, 330}},
    };
    for (Form* form : forms()) {
        SCOPED_TRACE(form->name());
        const Design& design = designs.at(form->name());
        HWND hwnd = window(*form);
        EXPECT_EQ(windowText(hwnd), design.caption);
        RECT client{};
        // A client rectangle starts at 0,0, so right and bottom are the width and height.
        GetClientRect(hwnd, &client);
        EXPECT_EQ(client.right, design.width);
        EXPECT_EQ(client.bottom, design.height);
        // None of them can be resized or maximized.
        const auto style = static_cast<LONG>(GetWindowLongPtrW(hwnd, GWL_STYLE));
        EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0);
    }
    // Only the main window has a menu bar: File, Options, Help.
    HMENU bar = GetMenu(window(*app::MainForm));
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(GetMenuItemCount(bar), 3);
    wchar_t caption[32] = {};
    // Position 1 is the second menu of the bar.
    GetMenuStringW(bar, 1, caption, 32, MF_BYPOSITION);
    EXPECT_EQ(narrow(caption), "&Options");
}

TEST_F(WindowsTest, EveryControlOfEveryWindowSitsWhereItsFormPutItWithItsTextAndFont) {
    for (Form* form : forms()) {
        SCOPED_TRACE(form->name());
        window(*form);
        for (Control* control : form->controls()) {
            SCOPED_TRACE(control->name());
            HWND hwnd = this->control(*control);
            ASSERT_NE(hwnd, nullptr);
            Rect box = control->geometry();
            // Geometry is relative to the parent control, so ancestors' offsets are added: a
            // control at 8,16 inside a panel at 10,40 is expected at 18,56 in the form's client
            // area.
            for (const Control* up = control->parent(); up != nullptr; up = up->parent()) {
                box.left += up->geometry().left;
                box.top += up->geometry().top;
            }
            const RECT placed = placeInClient(hwnd);
            EXPECT_EQ(placed.left, box.left);
            EXPECT_EQ(placed.top, box.top);
            // An auto-sized label measures itself, so only a non-empty one is checked, for a width
            // above zero.
            const bool sizesItself =
                control->kind() == ControlKind::Label && static_cast<Label*>(control)->autoSize();
            if (!sizesItself) {
                EXPECT_EQ(placed.right - placed.left, box.width);
                EXPECT_EQ(placed.bottom - placed.top, box.height);
            } else if (!control->caption().empty()) {
                EXPECT_GT(placed.right - placed.left, 0);
            }
            bool shown = true;
            // A control is shown only when it and every ancestor are visible.
            for (const Control* up = control; up != nullptr; up = up->parent()) {
                shown = shown && up->visible();
            }
            EXPECT_EQ((GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_VISIBLE) != 0, shown);
            if (control->kind() == ControlKind::Bevel || control->kind() == ControlKind::Image) {
                continue;  // no text: no font
            }
            LOGFONTW font{};
            // WM_GETFONT returns the control's font handle; its LOGFONT is read back and compared
            // field by field.
            GetObjectW(reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)), sizeof(font),
                       &font);
            EXPECT_EQ(narrow(font.lfFaceName), control->font().family);
            // A negative height means character height in pixels: a pixelSize of 11 must read as
            // -11.
            EXPECT_EQ(font.lfHeight, -control->font().pixelSize);
            EXPECT_EQ(font.lfWeight >= FW_BOLD, control->font().bold);
            EXPECT_EQ(font.lfUnderline != 0, control->font().underline);
            // Only these kinds carry their caption as window text.
            switch (control->kind()) {
                case ControlKind::Label:
                case ControlKind::Button:
                case ControlKind::CheckBox:
                case ControlKind::GroupBox:
                case ControlKind::Panel:
                    EXPECT_EQ(windowText(hwnd), control->caption());
                    break;
                default:
                    break;
            }
        }
    }
}

// The lists' columns that size themselves share the list's width: the selection window's
// one column fills its list, the main window's three share theirs.
TEST_F(WindowsTest, ColumnsThatSizeThemselvesFillTheirList) {
    for (ListView* list : {&app::MainForm->ListView1, &settings::DevodazirSet->ListView1}) {
        SCOPED_TRACE(list->owner().name());
        HWND hwnd = control(*list);
        RECT client{};
        GetClientRect(hwnd, &client);
        int total = 0;
        // Each column must be wider than 40 pixels and their widths must add up exactly to the
        // list's client width.
        for (std::size_t i = 0; i < list->columns().size(); ++i) {
            const auto width =
                static_cast<int>(SendMessageW(hwnd, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(i), 0));
            EXPECT_GT(width, 40) << i;
            total += width;
        }
        EXPECT_EQ(total, client.right);
    }
}

TEST_F(WindowsTest, TheMainWindowsTableShowsTheManifestsBlocklists) {
    app::MainForm->show();
    HWND table = control(app::MainForm->ListView1);
    // The manifest has two sections, so two rows; the first one reads "ads".
    ASSERT_EQ(SendMessageW(table, LVM_GETITEMCOUNT, 0, 0), 2);
    const auto extended =
        static_cast<DWORD>(SendMessageW(table, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
    EXPECT_NE(extended & LVS_EX_GRIDLINES, 0u);
    wchar_t text[128] = {};
    LVITEMW item{};
    item.pszText = text;
    item.cchTextMax = 128;
    SendMessageW(table, LVM_GETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(narrow(text), "ads");
    item.iSubItem = 2;
    // The row goes in wParam and the column in iSubItem; the same buffer is reused for the second
    // row's third column.
    SendMessageW(table, LVM_GETITEMTEXTW, 1, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(narrow(text), "OK");
}

}  // namespace
}  // namespace zr::ui::win32::testing
