#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/context.h"
#include "app/main_form.h"
#include "data/inifile.h"
#include "settings/devodazir_set.h"
#include "settings/settings_form.h"
#include "settings_fixture.h"

namespace zr::settings::test {
namespace {

using SettingsFormTest = SettingsTest;

constexpr std::uint32_t kFiveHoursMs = 5U * 3600U * 1000U;

data::IniFile settingsFile(const zr::test::TempAppFolder& folder) {
    return data::IniFile(folder.file("settings.dat").string());
}

TEST_F(SettingsFormTest, DesignOfTheWindow) {
    start();
    TSettingsForm& form = *SettingsForm;
    EXPECT_EQ(form.caption(), "Application settings");
    EXPECT_EQ(form.clientWidth(), 478);
    EXPECT_EQ(form.clientHeight(), 233);
    EXPECT_EQ(form.borderStyle(), ui::BorderStyle::Single);
    EXPECT_EQ(form.borderIcons(), (ui::BorderIcons{true, false, false}));
    EXPECT_EQ(form.position(), ui::FormPosition::ScreenCenter);

    EXPECT_EQ(form.GroupBox1.caption(), "General");
    EXPECT_EQ(form.GroupBox1.geometry().width, 458);
    EXPECT_EQ(form.GroupBox1.geometry().height, 81);
    EXPECT_EQ(form.GroupBox2.caption(), "Security");
    EXPECT_EQ(form.GroupBox2.geometry().width, 458);
    EXPECT_EQ(form.GroupBox2.geometry().height, 99);
    EXPECT_LT(form.GroupBox1.geometry().top, form.GroupBox2.geometry().top);

    EXPECT_EQ(form.CheckBox1.caption(), "Start with Windows");
    EXPECT_EQ(form.CheckBox2.caption(), "Close to tray");
    EXPECT_EQ(form.CheckBox6.caption(), "Show update notifications");
    EXPECT_EQ(form.CheckBox3.caption(), "Check for blocklists updates automatically");
    for (const ui::Control* box : {&form.CheckBox1, &form.CheckBox2, &form.CheckBox6}) {
        EXPECT_EQ(box->parent(), &form.GroupBox1) << box->name();
    }
    EXPECT_EQ(form.CheckBox3.parent(), &form.GroupBox2);
    EXPECT_EQ(form.Button1.parent(), &form.GroupBox2);
    EXPECT_EQ(form.Button1.caption(), "Devodazir settings");
    // CheckBox2 below CheckBox1, CheckBox6 to its right; the button low in its group.
    EXPECT_GT(form.CheckBox2.geometry().top, form.CheckBox1.geometry().top);
    EXPECT_EQ(form.CheckBox2.geometry().left, form.CheckBox1.geometry().left);
    EXPECT_GT(form.CheckBox6.geometry().left, form.CheckBox1.geometry().left);
    EXPECT_EQ(form.CheckBox6.geometry().top, form.CheckBox1.geometry().top);
    EXPECT_GT(form.Button1.geometry().top, form.CheckBox3.geometry().top);

    EXPECT_EQ(form.Label1.caption(), "Restore defaults");
    EXPECT_TRUE(form.Label1.font().underline);
    EXPECT_EQ(form.Label1.cursor(), ui::Cursor::Hand);
    EXPECT_EQ(form.Button2.caption(), "Save");
    EXPECT_GT(form.Button2.geometry().left, form.Label1.geometry().left);
    for (const ui::Control* control : form.controls()) {
        const ui::Rect& r = control->geometry();
        if (control->parent() != nullptr) continue;
        EXPECT_LE(r.left + r.width, 478) << control->name();
        EXPECT_LE(r.top + r.height, 233) << control->name();
    }

    // Before the first load: the three file settings ticked, autostart not.
    EXPECT_FALSE(form.CheckBox1.checked());
    EXPECT_TRUE(form.CheckBox2.checked());
    EXPECT_TRUE(form.CheckBox6.checked());
    EXPECT_TRUE(form.CheckBox3.checked());
}

TEST_F(SettingsFormTest, FirstLoadWithoutAFileWritesOnlyTheInterval) {
    start();
    SettingsForm->FormShow();

    EXPECT_FALSE(SettingsForm->CheckBox1.checked());
    EXPECT_TRUE(SettingsForm->CheckBox2.checked());
    EXPECT_TRUE(SettingsForm->CheckBox6.checked());
    EXPECT_TRUE(SettingsForm->CheckBox3.checked());

    const data::IniFile file = settingsFile(folder);
    EXPECT_EQ(file.sections(), std::vector<std::string>{"security"});
    EXPECT_EQ(file.keys("security"), std::vector<std::string>{"interval"});
    EXPECT_EQ(file.readString("security", "interval", ""), "5");
    // The load creates the autostart folder (the Run key is created when missing) and
    // writes no entry.
    EXPECT_TRUE(autostart.placeExists());
    EXPECT_FALSE(autostart.entryExists());

    // A second load finds everything as the boxes say: nothing is written.
    const std::string stamp = settingsStamp();
    SettingsForm->FormShow();
    EXPECT_EQ(settingsStamp(), stamp);
    EXPECT_TRUE(errorBoxes().empty());
}

// Stored values that differ from the boxes are written back as the box now says; values
// that agree are left as written, whatever their spelling.
TEST_F(SettingsFormTest, FirstLoadWritesBackOnlyTheBoxesThatChange) {
    struct Case {
        const char* stored;
        bool closeToTray;
        bool notifications;
        bool automatic;
        const char* after;  // the file after the first load
    };
    const Case cases[] = {
        {"[general]\r\nclosetotray=00\r\nnotifications=0x0\r\n[security]\r\ninterval=5\r\n", false,
         false, true,
         "[general]\r\nclosetotray=0\r\nnotifications=0\r\n[security]\r\ninterval=5\r\n"},
        {"[general]\r\nclosetotray=7\r\nnotifications=yes\r\n[security]\r\ninterval=12\r\n", true,
         true, true,
         "[general]\r\nclosetotray=7\r\nnotifications=yes\r\n[security]\r\ninterval=12\r\n"},
        {"[security]\r\ninterval=-3\r\n", true, true, false, "[security]\r\ninterval=0\r\n"},
        {"[security]\r\ninterval=$C\r\n", true, true, true, "[security]\r\ninterval=$C\r\n"},
        {"[security]\r\ninterval=soon\r\n", true, true, true, "[security]\r\ninterval=soon\r\n"},
        {"[GENERAL]\r\nCloseToTray=0\r\n", false, true, true,
         "[GENERAL]\r\nCloseToTray=0\r\n[security]\r\ninterval=5\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        folder.write("settings.dat", c.stored);
        start();
        SettingsForm->FormShow();
        EXPECT_EQ(SettingsForm->CheckBox2.checked(), c.closeToTray);
        EXPECT_EQ(SettingsForm->CheckBox6.checked(), c.notifications);
        EXPECT_EQ(SettingsForm->CheckBox3.checked(), c.automatic);
        EXPECT_EQ(settingsText(), c.after);
        stop();
    }
    EXPECT_TRUE(errorBoxes().empty());
}

TEST_F(SettingsFormTest, IntervalTwelveKeepsTheStartUpPeriodAndMinusThreeStopsTheTimer) {
    folder.write("settings.dat", "[security]\r\ninterval=12\r\n");
    start();
    SettingsForm->FormShow();
    EXPECT_TRUE(SettingsForm->CheckBox3.checked());
    EXPECT_EQ(settingsText(), "[security]\r\ninterval=12\r\n");
    EXPECT_TRUE(app::MainForm->Timer2.enabled());
    EXPECT_EQ(app::MainForm->Timer2.interval(), 12U * 3600U * 1000U);
    stop();

    folder.write("settings.dat", "[security]\r\ninterval=-3\r\n");
    start();
    SettingsForm->FormShow();
    EXPECT_FALSE(SettingsForm->CheckBox3.checked());
    EXPECT_EQ(settingsText(), "[security]\r\ninterval=0\r\n");
    EXPECT_FALSE(app::MainForm->Timer2.enabled());
}

// Ticking the box must not stop the automatic checks: the timer follows the box.
TEST_F(SettingsFormTest, PeriodicTimerFollowsTheAutomaticCheckBox) {
    folder.write("settings.dat", "[security]\r\ninterval=12\r\n");
    start();
    SettingsForm->FormShow();
    SettingsForm->show();
    ui::Timer& timer = app::MainForm->Timer2;

    ASSERT_TRUE(user.click(SettingsForm->CheckBox3));
    EXPECT_EQ(settingsFile(folder).readString("security", "interval", ""), "0");
    EXPECT_FALSE(timer.enabled());

    ASSERT_TRUE(user.click(SettingsForm->CheckBox3));
    EXPECT_EQ(settingsFile(folder).readString("security", "interval", ""), "5");
    EXPECT_TRUE(timer.enabled());
    EXPECT_EQ(timer.interval(), kFiveHoursMs);
    EXPECT_TRUE(errorBoxes().empty());
}

TEST_F(SettingsFormTest, EachBoxWritesItsSettingWhenItsStateChanges) {
    folder.write("settings.dat", "[security]\r\ninterval=5\r\n");
    start();
    SettingsForm->show();

    ASSERT_TRUE(user.click(SettingsForm->CheckBox2));
    ASSERT_TRUE(user.click(SettingsForm->CheckBox6));
    EXPECT_EQ(settingsText(),
              "[security]\r\ninterval=5\r\n[general]\r\nclosetotray=0\r\nnotifications=0\r\n");
    ASSERT_TRUE(user.click(SettingsForm->CheckBox2));
    EXPECT_EQ(settingsFile(folder).readString("general", "closetotray", ""), "1");

    // Code that sets the state a box already has writes nothing.
    const std::string stamp = settingsStamp();
    SettingsForm->CheckBox2.setChecked(true);
    SettingsForm->CheckBox6.setChecked(false);
    EXPECT_EQ(settingsStamp(), stamp);
}

TEST_F(SettingsFormTest, RestoreDefaultsWritesOnlyWhatChanges) {
    start();
    SettingsForm->FormShow();
    SettingsForm->show();
    // All at their defaults: nothing written, and an entry that appeared since the load is
    // not touched, because "Start with Windows" is already unticked.
    autostart.put("someone else's\n");
    const std::string stamp = settingsStamp();
    ASSERT_TRUE(user.click(SettingsForm->Label1));
    EXPECT_EQ(settingsStamp(), stamp);
    EXPECT_EQ(autostartText(), "someone else's\n");

    // Away from the defaults, then restored: each changed box writes, the entry goes.
    SettingsForm->FormShow();
    EXPECT_TRUE(SettingsForm->CheckBox1.checked());
    ASSERT_TRUE(user.click(SettingsForm->CheckBox2));
    ASSERT_TRUE(user.click(SettingsForm->CheckBox3));
    ASSERT_TRUE(user.click(SettingsForm->Label1));
    EXPECT_FALSE(SettingsForm->CheckBox1.checked());
    EXPECT_TRUE(SettingsForm->CheckBox2.checked());
    EXPECT_TRUE(SettingsForm->CheckBox6.checked());
    EXPECT_TRUE(SettingsForm->CheckBox3.checked());
    EXPECT_FALSE(autostart.entryExists());
    EXPECT_EQ(settingsText(), "[security]\r\ninterval=5\r\n[general]\r\nclosetotray=1\r\n");
    EXPECT_TRUE(SettingsForm->visible());
    EXPECT_TRUE(errorBoxes().empty());
}

TEST_F(SettingsFormTest, LoadAfterTheFileWasDeletedReturnsToTheDefaults) {
    folder.write("settings.dat",
                 "[general]\r\nclosetotray=0\r\nnotifications=0\r\n[security]\r\ninterval=0\r\n");
    start();
    SettingsForm->FormShow();
    std::filesystem::remove(folder.file("settings.dat"));
    SettingsForm->FormShow();
    EXPECT_TRUE(SettingsForm->CheckBox2.checked());
    EXPECT_TRUE(SettingsForm->CheckBox6.checked());
    EXPECT_TRUE(SettingsForm->CheckBox3.checked());
    // The boxes that changed wrote their setting; the interval was written by the box.
    const data::IniFile file = settingsFile(folder);
    EXPECT_EQ(file.readString("general", "closetotray", ""), "1");
    EXPECT_EQ(file.readString("general", "notifications", ""), "1");
    EXPECT_EQ(file.readString("security", "interval", ""), "5");
}

TEST_F(SettingsFormTest, SaveClosesThenRefreshesTheMainWindow) {
    writeManifest({"beta", "alpha"});
    folder.write("settings.dat", "[security]\r\ninterval=5\r\n");
    start();
    ASSERT_EQ(app::MainForm->ListView1.count(), 0);
    bool refreshedAfterClose = false;
    backend.whenShown(*SettingsForm, [&] {
        ASSERT_TRUE(user.click(SettingsForm->CheckBox2));
        ASSERT_TRUE(user.click(SettingsForm->Button2));
        refreshedAfterClose = app::MainForm->ListView1.count() == 2;
    });
    SettingsForm->showModal();
    EXPECT_TRUE(refreshedAfterClose);
    EXPECT_FALSE(SettingsForm->visible());
    EXPECT_EQ(app::MainForm->SupportedDevodazirs, (std::vector<std::string>{"beta", "alpha"}));
    // Save wrote nothing of its own: the box wrote when it changed.
    EXPECT_EQ(settingsFile(folder).readString("general", "closetotray", ""), "0");
    EXPECT_TRUE(errorBoxes().empty());
}

TEST_F(SettingsFormTest, DevodazirSettingsOpensTheSelectionWindowModally) {
    writeManifest({"alpha"});
    folder.write("settings.dat", "[security]\r\ninterval=5\r\n");
    start();
    bool selectionWasModal = false;
    backend.whenShown(*DevodazirSet, [&] {
        selectionWasModal = DevodazirSet->isModal() && !SettingsForm->enabled();
        ASSERT_TRUE(user.click(DevodazirSet->Button2));
    });
    backend.whenShown(*SettingsForm, [&] { ASSERT_TRUE(user.click(SettingsForm->Button1)); });
    SettingsForm->show();
    backend.runUntil([&] { return backend.pendingRules() == 0; }, "the selection window");
    EXPECT_TRUE(selectionWasModal);
    EXPECT_TRUE(SettingsForm->visible());
    EXPECT_TRUE(SettingsForm->enabled());
    EXPECT_FALSE(DevodazirSet->visible());
}

// --- the autostart entry ---------------------------------------------------------------

TEST_F(SettingsFormTest, TickingStartWithWindowsWritesADesktopEntryForTheRunningProgram) {
    start();
    SettingsForm->show();
    ASSERT_TRUE(user.click(SettingsForm->CheckBox1));
    const std::string text = autostartText();
#ifndef _WIN32
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nName=Zu Rodidaziz Uzovavu\n"), std::string::npos) << text;
#endif
    EXPECT_TRUE(autostart.starts(exePath)) << text;

    ASSERT_TRUE(user.click(SettingsForm->CheckBox1));
    EXPECT_FALSE(autostart.entryExists());
    // Unticking again with no entry: nothing to do, nothing reported.
    SettingsForm->CheckBox1.setChecked(true);
    autostart.remove();
    ASSERT_TRUE(user.click(SettingsForm->CheckBox1));
    EXPECT_TRUE(errorBoxes().empty());
}

// An entry present at the first load of a run is rewritten with the path of the program
// that runs now, so a moved program corrects its own entry; the content does not matter.
TEST_F(SettingsFormTest, FirstLoadRewritesAnExistingEntryWithTheRunningPath) {
    autostart.put("not even a desktop entry");
    start();
    SettingsForm->FormShow();
    EXPECT_TRUE(SettingsForm->CheckBox1.checked());
    EXPECT_TRUE(autostart.starts(exePath)) << autostartText();
}

TEST_F(SettingsFormTest, EntryStartsTheTargetGivenByTheContext) {
    app::context().autostartTarget = "/opt/zu rodidaziz/zodaraziz";
    start();
    SettingsForm->show();
    ASSERT_TRUE(user.click(SettingsForm->CheckBox1));
    EXPECT_TRUE(autostart.starts("/opt/zu rodidaziz/zodaraziz")) << autostartText();
    app::context().autostartTarget.clear();
}

// The autostart folder cannot be made (a file stands in its way), the Run key refuses
// writes: the load shows the box unticked even though... there can be no entry; ticking
// fails with the registry text and the box keeps its new state; unticking does nothing.
TEST_F(SettingsFormTest, AutostartFolderThatCannotBeOpened) {
    autostart.block();
    start();
    SettingsForm->FormShow();
    EXPECT_FALSE(SettingsForm->CheckBox1.checked());
    SettingsForm->show();
    ASSERT_TRUE(user.click(SettingsForm->CheckBox1));
    EXPECT_EQ(errorBoxes(),
              std::vector<std::string>{"Failed to set data for 'Zu Rodidaziz Uzovavu'"});
    EXPECT_TRUE(SettingsForm->CheckBox1.checked());
    ASSERT_TRUE(user.click(SettingsForm->CheckBox1));
    EXPECT_EQ(errorBoxes().size(), 1U);
    // The load's other steps went on: the interval was written.
    EXPECT_EQ(settingsFile(folder).readString("security", "interval", ""), "5");
}

// --- a read-only application folder ----------------------------------------------------

TEST_F(SettingsFormTest, ReadOnlyFolderStopsTheLoadAtTheFailingWrite) {
    folder.write("settings.dat",
                 "[general]\r\nclosetotray=0\r\nnotifications=0\r\n[security]\r\ninterval=-3\r\n");
    start();
    const std::string before = settingsText();
    ReadOnlyFolder readOnly(folder.folder());
    if (!readOnly.ok()) GTEST_SKIP() << "cannot make a folder read-only here";

    // Showing runs the load: "Close to tray" changes and cannot be written. The load stops
    // there, the automatic box and notifications are not loaded, the window still shows.
    SettingsForm->show();
    EXPECT_EQ(errorBoxes(),
              std::vector<std::string>{"Unable to write to " + folder.path() + "settings.dat."});
    EXPECT_TRUE(SettingsForm->visible());
    EXPECT_FALSE(SettingsForm->CheckBox2.checked());  // keeps its new state
    EXPECT_TRUE(SettingsForm->CheckBox3.checked());   // interval -3 not loaded
    EXPECT_TRUE(SettingsForm->CheckBox6.checked());   // not loaded
    EXPECT_EQ(settingsText(), before);

    // A click on a box: the error box, and the box keeps its new state.
    ASSERT_TRUE(user.click(SettingsForm->CheckBox6));
    EXPECT_EQ(errorBoxes().size(), 2U);
    EXPECT_FALSE(SettingsForm->CheckBox6.checked());
    EXPECT_EQ(settingsText(), before);
}

TEST_F(SettingsFormTest, ReadOnlyFolderStopsRestoreDefaultsAtTheFailingBox) {
    folder.write("settings.dat",
                 "[general]\r\nclosetotray=0\r\nnotifications=0\r\n[security]\r\ninterval=0\r\n");
    start();
    SettingsForm->show();
    ASSERT_FALSE(SettingsForm->CheckBox2.checked());
    ASSERT_FALSE(SettingsForm->CheckBox6.checked());
    ASSERT_FALSE(SettingsForm->CheckBox3.checked());
    const std::string before = settingsText();
    ReadOnlyFolder readOnly(folder.folder());
    if (!readOnly.ok()) GTEST_SKIP() << "cannot make a folder read-only here";

    ASSERT_TRUE(user.click(SettingsForm->Label1));
    EXPECT_EQ(errorBoxes(),
              std::vector<std::string>{"Unable to write to " + folder.path() + "settings.dat."});
    EXPECT_TRUE(SettingsForm->CheckBox2.checked());   // set, its write failed
    EXPECT_FALSE(SettingsForm->CheckBox6.checked());  // never reached
    EXPECT_FALSE(SettingsForm->CheckBox3.checked());
    EXPECT_EQ(settingsText(), before);
    EXPECT_TRUE(SettingsForm->visible());
}

}  // namespace
}  // namespace zr::settings::test
