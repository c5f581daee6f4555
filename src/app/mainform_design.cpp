/*
 * Lays out the main window and wires it up. The constructor builds its fixed-size frame, the tray
 * menu, the menu bar and the table menu, and the controls. It connects every event to a member
 * handler and, when an application object exists, hooks the session-end queries; the destructor
 * removes those hooks again. FormCreate runs as a second step after construction. It appends the
 * file version to the tray hint, starts the periodic check timer with the interval stored in the
 * settings file, and creates the temporary and blocklists folders.
 */
#include "app/main_form.h"

#include <cstdint>

#include "app/context.h"
#include "app/names.h"
#include "data/formats.h"
#include "data/inifile.h"
#include "data/paths.h"
#include "data/table.h"
#include "data/version.h"
#include "platform/files.h"
#include "platform/resources.h"

// The main window's design and its creation step.
namespace zr::app {

// Null until the window set assigns it; the commands and the other windows reach the main window
// through it.
TMainForm* MainForm = nullptr;

namespace {

// A default font with only the bold flag set, shared by the three labels.
ui::Font boldFont() {
    ui::Font font;
    font.bold = true;
    return font;
}

}  // namespace

// Timer1 starts enabled at 60000 ms and drives the start-up check a minute after launch; Timer2
// starts off with no interval until FormCreate sets one.
TMainForm::TMainForm()
    : ui::Form("MainForm"),
      PopupMenu1(*this, "PopupMenu1"),
      MainMenu1(*this, "MainMenu1"),
      PopupMenu2(*this, "PopupMenu2"),
      CoolTrayIcon1(*this, "CoolTrayIcon1"),
      Timer1(*this, "Timer1", 60000, true),
      Timer2(*this, "Timer2", 0, false),
      Label4(*this, "Label4"),
      ListView1(*this, "ListView1"),
      BitBtn1(*this, "BitBtn1", true),
      BitBtn2(*this, "BitBtn2", true),
      Label1(*this, "Label1"),
      Label5(*this, "Label5") {
    setCaption(kProductName);
    setClientSize(573, 286);
    setBorderStyle(ui::BorderStyle::Single);
    // With no maximize button and a single border, the window keeps its 573 by 286 client size.
    setBorderIcons({.systemMenu = true, .minimize = true, .maximize = false});
    setPosition(ui::FormPosition::DesktopCenter);
    setFont(ui::Font{});
    setIconData(std::string(platform::resourceData(kIconResource)));

    designMenus();
    designControls();

    CoolTrayIcon1.setIconData(std::string(platform::resourceData(kIconResource)));
    CoolTrayIcon1.SetHint(kProductName);
    CoolTrayIcon1.setPopupMenu(&PopupMenu1);
    CoolTrayIcon1.SetMinimizeToTray(true);
    // Every handler is a lambda that captures this, so the events reach this form's member
    // methods.
    CoolTrayIcon1.OnDblClick = [this] { CoolTrayIcon1DblClick(); };
    CoolTrayIcon1.SetIconVisible(true);

    Timer1.onTimer = [this] { Timer1Timer(); };
    Timer2.onTimer = [this] { Timer2Timer(); };

    onShow = [this] { FormShow(); };
    onCloseQuery = [this](bool& canClose) { FormCloseQuery(canClose); };

    // The hooks are set only when an application object exists, so a form can be built without
    // one.
    if (ui::Application::exists()) {
        ui::Application& application = ui::Application::instance();
        application.onQueryEndSession = [this] { return WMQueryEndSession(); };
        application.onEndSession = [this] { WMEndSession(true); };
    }
}

// Clears the hooks so the application keeps no handler that captures a form which is gone.
TMainForm::~TMainForm() {
    if (ui::Application::exists()) {
        ui::Application& application = ui::Application::instance();
        application.onQueryEndSession = nullptr;
        application.onEndSession = nullptr;
    }
}

// Each item is kept in a member pointer taken from the reference that add returns.
void TMainForm::designMenus() {
    // Tray menu: no accelerators but the ones written.
    ZuRodidazizUzovavu1 = &PopupMenu1.add("ZuRodidazizUzovavu1", "&Zu Rodidaziz Uzovavu");
    ZuRodidazizUzovavu1->setDefault(true);
    ZuRodidazizUzovavu1->onClick = [this] { ZuRodidazizUzovavu1Click(); };
    N1 = &PopupMenu1.add("N1", "-");
    Settings1 = &PopupMenu1.add("Settings1", "Settings");
    Settings1->onClick = [this] { Settings1Click(); };
    Checkforupdate1 = &PopupMenu1.add("Checkforupdate1", "Check for updates");
    Checkforupdate1->onClick = [this] { Checkforupdate1Click(); };
    N2 = &PopupMenu1.add("N2", "-");
    Donate1 = &PopupMenu1.add("Donate1", "Donate");
    Donate1->onClick = [this] { Donate1Click(); };
    // The tray Exit and the File menu's Exit both end in Wycz1Click's confirmation.
    Wyjd1 = &PopupMenu1.add("Wyjd1", "&Exit");
    Wyjd1->onClick = [this] { Wyjd1Click(); };

    Plik1 = &MainMenu1.add("Plik1", "&File");
    Wycz1 = &Plik1->add("Wycz1", "&Exit");
    Wycz1->onClick = [this] { Wycz1Click(); };
    Opcje1 = &MainMenu1.add("Opcje1", "&Options");
    Konfiguracja1 = &Opcje1->add("Konfiguracja1", "Settings");
    Konfiguracja1->onClick = [this] { Konfiguracja1Click(); };
    Resetblocklists1 = &Opcje1->add("Resetblocklists1", "Rebuild the blocklists");
    Resetblocklists1->onClick = [this] { Resetblocklists1Click(); };
    Pomoc1 = &MainMenu1.add("Pomoc1", "&Help");
    Oprogramie2 = &Pomoc1->add("Oprogramie2", "About");
    Oprogramie2->onClick = [this] { Oprogramie2Click(); };
    setMenu(&MainMenu1);

    // Table menu: the platform gives its items their first letters as hot keys.
    PopupMenu2.setAutoHotkeys(true);
    // Both "Redownload" here and "Rebuild" in the Options menu lead to Resetblocklists1Click.
    Openafolder1 = &PopupMenu2.add("Openafolder1", "Open a folder with blocklists");
    Openafolder1->onClick = [this] { Openafolder1Click(); };
    Removeunsupportedblocklists1 =
        &PopupMenu2.add("Removeunsupportedblocklists1", "Redownload the blocklists");
    Removeunsupportedblocklists1->onClick = [this] { Removeunsupportedblocklists1Click(); };
    Checkforupdates1 = &PopupMenu2.add("Checkforupdates1", "Update blocklists");
    Checkforupdates1->onClick = [this] { Checkforupdates1Click(); };
    Setblocklists1 = &PopupMenu2.add("Setblocklists1", "Set blocklists");
    Setblocklists1->onClick = [this] { Setblocklists1Click(); };
}

void TMainForm::designControls() {
    Label4.setBounds(8, 8, 61, 13);
    Label4.setFont(boldFont());
    Label4.setCaption("Devodazirs");

    // The list spans x 8 to 565, which leaves an 8-pixel margin in the 573-wide client area. Its
    // three 184-pixel columns add up to 552.
    ListView1.setBounds(8, 27, 557, 198);
    // Three columns that share the list's width between them.
    ListView1.setColumns({{.caption = "Name", .width = 184, .autoSize = true},
                          {.caption = "Build", .width = 184, .autoSize = true},
                          {.caption = "Status", .width = 184, .autoSize = true}});
    ListView1.setGridLines(true);
    ListView1.setReadOnly(false);
    ListView1.setRowSelect(false);
    ListView1.setColumnClick(false);
    // The sorted list places each row that FormShow adds by compareNames, whatever order the
    // manifest gives.
    ListView1.setCompare(
        [](const std::string& a, const std::string& b) { return data::compareNames(a, b); });
    ListView1.setSorted(true);
    ListView1.setPopupMenu(&PopupMenu2);
    // Keyboard order runs from BitBtn1 (0) to BitBtn2 (1) to the list (2).
    ListView1.setTabOrder(2);
    ListView1.setTabStop(true);
    ListView1.onColumnClick = [this](int column) { ListView1ColumnClick(column); };

    BitBtn1.setBounds(8, 231, 121, 30);
    BitBtn1.setCaption("Check for &updates");
    BitBtn1.setTabOrder(0);
    BitBtn1.setTabStop(true);
    BitBtn1.onClick = [this] { BitBtn1Click(); };

    // Its right edge, 472 + 93 = 565, lines up with the list's right edge; both buttons sit at y
    // 231, six pixels below the list's bottom at 225.
    BitBtn2.setBounds(472, 231, 93, 30);
    BitBtn2.setCaption("&Close");
    BitBtn2.setTabOrder(1);
    BitBtn2.setTabStop(true);
    BitBtn2.onClick = [this] { BitBtn2Click(); };

    Label1.setBounds(8, 268, 69, 13);
    Label1.setFont(boldFont());
    Label1.setCaption("Last update:");

    // Placed just after "Last update:" (8 + 69 = 77, plus a gap); its caption stays empty until
    // FormShow writes the stamp.
    Label5.setBounds(84, 268, 3, 13);
    Label5.setFont(boldFont());
}

// The window set calls this right after construction, before any other window exists, so it uses
// only the context and files.
void TMainForm::FormCreate() {
    const Context& ctx = context();
    CoolTrayIcon1.SetHint(std::string(kProductName) + " v." +
                          data::GetFileVersionString(ctx.exeName));

    // The stored value, or the default when the key is absent, is turned into milliseconds by
    // periodicCheckMilliseconds.
    const std::int32_t interval =
        data::IniFile(data::settingsPath(ctx.appFolder))
            .readInteger(data::kSectionSecurity, data::kKeyInterval, data::kDefaultInterval);
    // Set only here: a changed setting takes effect at the next start.
    Timer2.setInterval(data::periodicCheckMilliseconds(interval));
    Timer2.setEnabled(true);

    // A folder that exists already or cannot be created is passed over; the parts that
    // need it create it again.
    platform::createDirectory(data::tempFolder(ctx.appFolder));
    platform::createDirectory(data::blocklistsFolder(ctx.appFolder));
}

}  // namespace zr::app
