/*
 * Checks what start() leaves behind before any refresh. It should create five windows in a fixed
 * order, none of them shown, plus the tray icon and its hint and the working folders. It also sets
 * up two timers: Timer1, a one-minute start-up tick, and Timer2, whose period is the stored
 * interval in hours. The main window's design and its menus are pinned value by value, and stop()
 * must destroy every window and null its global pointer.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "about/about_form.h"
#include "app/main_form.h"
#include "app/window_set.h"
#include "app_fixture.h"
#include "settings/devodazir_set.h"
#include "settings/settings_form.h"
#include "update/form4.h"

namespace zr::app::test {
namespace {

using StartUpTest = AppTest;

// MainForm comes first and becomes the application's main form; the other four follow in creation
// order.
TEST_F(StartUpTest, CreatesTheFiveWindowsInOrderAndShowsNone) {
    start();
    EXPECT_EQ(application->title(), "Zu Rodidaziz Uzovavu");

    const std::vector<ui::Form*>& forms = application->forms();
    ASSERT_EQ(forms.size(), 5U);
    EXPECT_EQ(forms[0], MainForm);
    EXPECT_EQ(forms[1], update::Form4);
    EXPECT_EQ(forms[2], settings::SettingsForm);
    EXPECT_EQ(forms[3], settings::DevodazirSet);
    EXPECT_EQ(forms[4], about::AboutForm);
    EXPECT_EQ(application->mainForm(), MainForm);
    for (const ui::Form* form : forms) EXPECT_FALSE(form->visible()) << form->name();

    // The tray icon is all there is to see.
    EXPECT_TRUE(main().CoolTrayIcon1.IconVisible());
    // The hint is the title, " v." and the version; the version part depends on the executable
    // being found.
    EXPECT_EQ(main().CoolTrayIcon1.Hint(), "Zu Rodidaziz Uzovavu v.1.1.0.0");

    // Nothing is read but the interval, nothing checked: the table waits for the first
    // refresh.
    EXPECT_EQ(main().ListView1.count(), 0);
    EXPECT_TRUE(main().SupportedDevodazirs.empty());
    EXPECT_EQ(backend.boxes().size(), 0U);

    // stop() destroys each window, sets each global pointer back to null and empties the form
    // list.
    stop();
    EXPECT_EQ(MainForm, nullptr);
    EXPECT_EQ(update::Form4, nullptr);
    EXPECT_EQ(settings::SettingsForm, nullptr);
    EXPECT_EQ(settings::DevodazirSet, nullptr);
    EXPECT_EQ(about::AboutForm, nullptr);
    EXPECT_TRUE(application->forms().empty());
}

// start() runs here with the current directory set to the fixture's folder.
TEST_F(StartUpTest, CreatesTheWorkingFoldersInTheApplicationFolder) {
    // Started from elsewhere, as the autostart entry does.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder.root());
    start();
    std::filesystem::current_path(before);
    EXPECT_TRUE(std::filesystem::is_directory(folder.file("temp")));
    EXPECT_TRUE(std::filesystem::is_directory(folder.file("blocklists")));
    // Start-up only reads the interval, so no settings file is written yet.
    EXPECT_FALSE(folder.exists("settings.dat"));
    EXPECT_EQ(main().CoolTrayIcon1.Hint(), "Zu Rodidaziz Uzovavu v.1.1.0.0");
}

// A plain file named temp blocks that folder. Start-up goes on regardless: blocklists is still
// made and Timer2 still runs.
TEST_F(StartUpTest, AFolderThatCannotBeCreatedIsPassedOver) {
    folder.write("temp", "a file where the folder belongs");
    start();
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.file("temp")));
    EXPECT_TRUE(std::filesystem::is_directory(folder.file("blocklists")));
    EXPECT_TRUE(main().Timer2.enabled());
}

// A TMainForm built on its own, outside start(), hints the title alone. With an executable name
// that cannot be found, the version is empty and the hint ends in " v.".
TEST_F(StartUpTest, HintWithoutAVersionAndBeforeCreation) {
    {
        TMainForm alone;
        EXPECT_EQ(alone.CoolTrayIcon1.Hint(), "Zu Rodidaziz Uzovavu");
    }
    context().exeName = "no-such-program";
    start();
    EXPECT_EQ(main().CoolTrayIcon1.Hint(), "Zu Rodidaziz Uzovavu v.");
}

// One interval case: the stored text, or nullptr for no settings.dat, and the Timer2 period
// expected in milliseconds.
struct IntervalCase {
    const char* stored;  // nullptr: no settings.dat
    std::uint32_t periodMs;
};

class IntervalTest : public AppTest, public ::testing::WithParamInterface<IntervalCase> {};

// Timer2's period is the interval in hours times 3,600,000 ms, while Timer1 is always 60,000 ms
// and enabled.
TEST_P(IntervalTest, Timer2PeriodComesFromTheStoredInterval) {
    const IntervalCase& c = GetParam();
    if (c.stored != nullptr) {
        folder.write("settings.dat", std::string("[security]\r\ninterval=") + c.stored + "\r\n");
    }
    start();
    EXPECT_EQ(main().Timer2.interval(), c.periodMs);
    EXPECT_TRUE(main().Timer2.enabled());
    EXPECT_EQ(main().Timer1.interval(), 60000U);
    EXPECT_TRUE(main().Timer1.enabled());
}

// Worked cases: 5 hours gives 18,000,000 ms. 1194 hours would give 4,298,400,000 ms, above the
// 32-bit limit 4,294,967,295, so it is held at 1193 hours' 4,294,800,000 ms, as is 2147483647.
// Negative values give 0, "abc" falls back to the default 5, and "0x2" reads as 2.
INSTANTIATE_TEST_SUITE_P(
    Intervals, IntervalTest,
    ::testing::Values(IntervalCase{nullptr, 18'000'000U}, IntervalCase{"5", 18'000'000U},
                      IntervalCase{"0", 0U}, IntervalCase{"1", 3'600'000U},
                      IntervalCase{"596", 2'145'600'000U}, IntervalCase{"597", 2'149'200'000U},
                      IntervalCase{"1193", 4'294'800'000U}, IntervalCase{"1194", 4'294'800'000U},
                      IntervalCase{"2147483647", 4'294'800'000U}, IntervalCase{"-1", 0U},
                      IntervalCase{"-2147483648", 0U}, IntervalCase{"abc", 18'000'000U},
                      IntervalCase{"0x2", 7'200'000U}));

// A period of 0 never fires. The start-up tick at 60 s still fetches the manifest once and then
// turns Timer1 off.
TEST_F(StartUpTest, IntervalZeroNeverTicksButTheStartUpCheckStillComes) {
    folder.write("settings.dat", "[security]\r\ninterval=0\r\n");
    folder.write("versions.zusf", manifest({{"alpha", 201203231}}));
    serveManifest({{"alpha", 201203231}});
    start();
    backend.advance(61'000);
    EXPECT_EQ(server.requestCount("/blocklists/versions.zusf"), 1U);
    EXPECT_FALSE(main().Timer1.enabled());
    EXPECT_EQ(main().Timer2.interval(), 0U);
    // Five days on the clock: past many periods of every interval the settings allow
    // (the longest is just under 50 days, the default 5 hours), and no check comes.
    int ticks = 0;
    // The handler is wrapped so that each firing is counted but still runs.
    const auto tick = main().Timer2.onTimer;
    main().Timer2.onTimer = [&] {
        ++ticks;
        if (tick) tick();
    };
    // 5 days is 432,000,000 ms.
    backend.advance(5ull * 24 * 3600 * 1000);
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(server.requestCount("/blocklists/versions.zusf"), 1U);
}

TEST_F(StartUpTest, MainWindowDesign) {
    start();
    const TMainForm& form = main();
    EXPECT_EQ(form.caption(), "Zu Rodidaziz Uzovavu");
    EXPECT_EQ(form.clientWidth(), 573);
    EXPECT_EQ(form.clientHeight(), 286);
    EXPECT_EQ(form.borderStyle(), ui::BorderStyle::Single);
    EXPECT_EQ(form.borderIcons(),
              (ui::BorderIcons{.systemMenu = true, .minimize = true, .maximize = false}));
    EXPECT_EQ(form.position(), ui::FormPosition::DesktopCenter);
    EXPECT_EQ(form.font().family, "Tahoma");
    EXPECT_EQ(form.font().pixelSize, 11);
    EXPECT_EQ(form.menu(), &form.MainMenu1);
    // Our own icon, on the window and in the tray.
    EXPECT_EQ(form.iconData().substr(0, 4), std::string("\0\0\1\0", 4));
    EXPECT_EQ(form.CoolTrayIcon1.iconData(), form.iconData());

    EXPECT_EQ(form.ListView1.geometry(), (ui::Rect{8, 27, 557, 198}));
    ASSERT_EQ(form.ListView1.columns().size(), 3U);
    EXPECT_EQ(form.ListView1.columns()[0].caption, "Name");
    EXPECT_EQ(form.ListView1.columns()[1].caption, "Build");
    EXPECT_EQ(form.ListView1.columns()[2].caption, "Status");
    // Name and Status share one width.
    EXPECT_EQ(form.ListView1.columns()[0].width, form.ListView1.columns()[2].width);
    EXPECT_TRUE(form.ListView1.gridLines());
    EXPECT_FALSE(form.ListView1.readOnly());
    // The list is sorted, which is why the table rows come out in name order.
    EXPECT_TRUE(form.ListView1.sorted());
    EXPECT_FALSE(form.ListView1.checkBoxes());
    EXPECT_EQ(form.ListView1.popupMenu(), &form.PopupMenu2);

    EXPECT_EQ(form.Label4.caption(), "Devodazirs");
    EXPECT_EQ(form.Label4.geometry().left, 8);
    EXPECT_EQ(form.Label4.geometry().top, 8);
    EXPECT_TRUE(form.Label4.font().bold);
    EXPECT_EQ(form.Label1.caption(), "Last update:");
    EXPECT_EQ(form.Label1.geometry().left, 8);
    EXPECT_EQ(form.Label1.geometry().top, 268);
    EXPECT_TRUE(form.Label1.font().bold);
    EXPECT_EQ(form.Label5.geometry().left, 84);
    EXPECT_EQ(form.Label5.geometry().top, 268);
    EXPECT_TRUE(form.Label5.font().bold);

    EXPECT_EQ(form.BitBtn1.caption(), "Check for &updates");
    EXPECT_EQ(form.BitBtn1.geometry(), (ui::Rect{8, 231, 121, 30}));
    EXPECT_EQ(form.BitBtn1.tabOrder(), 0);
    EXPECT_EQ(form.BitBtn2.caption(), "&Close");
    EXPECT_EQ(form.BitBtn2.geometry(), (ui::Rect{472, 231, 93, 30}));
    EXPECT_EQ(form.BitBtn2.tabOrder(), 1);
    EXPECT_EQ(form.Label4.font().family, "Tahoma");
    EXPECT_EQ(form.Label4.font().pixelSize, 11);
}

// Turns each menu item into "name=caption", adding " (default)" for the default item, so that a
// whole menu compares as one list of strings.
std::vector<std::string> describe(const std::vector<std::unique_ptr<ui::MenuItem>>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) {
        out.push_back(item->name() + "=" + item->caption() +
                      (item->isDefault() ? " (default)" : ""));
    }
    return out;
}

TEST_F(StartUpTest, MenusAsDesigned) {
    start();
    TMainForm& form = main();
    EXPECT_EQ(
        describe(form.PopupMenu1.items()),
        (std::vector<std::string>{"ZuRodidazizUzovavu1=&Zu Rodidaziz Uzovavu (default)", "N1=-",
                                  "Settings1=Settings", "Checkforupdate1=Check for updates", "N2=-",
                                  "Donate1=Donate", "Wyjd1=&Exit"}));
    // The tray menu shows its captions as written, while PopupMenu2 below has automatic hotkeys
    // turned on.
    EXPECT_FALSE(form.PopupMenu1.autoHotkeys());
    EXPECT_EQ(form.CoolTrayIcon1.popupMenu(), &form.PopupMenu1);
    EXPECT_TRUE(form.CoolTrayIcon1.MinimizeToTray());

    EXPECT_EQ(describe(form.MainMenu1.items()),
              (std::vector<std::string>{"Plik1=&File", "Opcje1=&Options", "Pomoc1=&Help"}));
    EXPECT_EQ(describe(form.Plik1->items()), (std::vector<std::string>{"Wycz1=&Exit"}));
    EXPECT_EQ(describe(form.Opcje1->items()),
              (std::vector<std::string>{"Konfiguracja1=Settings",
                                        "Resetblocklists1=Rebuild the blocklists"}));
    EXPECT_EQ(describe(form.Pomoc1->items()), (std::vector<std::string>{"Oprogramie2=About"}));

    EXPECT_EQ(describe(form.PopupMenu2.items()),
              (std::vector<std::string>{"Openafolder1=Open a folder with blocklists",
                                        "Removeunsupportedblocklists1=Redownload the blocklists",
                                        "Checkforupdates1=Update blocklists",
                                        "Setblocklists1=Set blocklists"}));
    EXPECT_TRUE(form.PopupMenu2.autoHotkeys());
    // displayCaption gives the caption as shown after automatic hotkeys put "&" before each item's
    // first letter.
    std::vector<std::string> shown;
    for (const auto& item : form.PopupMenu2.items()) {
        shown.push_back(form.PopupMenu2.displayCaption(*item));
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"&Open a folder with blocklists",
                                               "&Redownload the blocklists", "&Update blocklists",
                                               "&Set blocklists"}));
}

}  // namespace
}  // namespace zr::app::test
