#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/context.h"
#include "app/main_form.h"
#include "data/inifile.h"
#include "settings/devodazir_set.h"
#include "settings/settings_form.h"
#include "settings_fixture.h"
#include "support/fault_server.h"
#include "update/form4.h"

namespace zr::settings::test {
namespace {

using DevodazirSetTest = SettingsTest;

std::vector<std::string> rows(const TDevodazirSet& form) {
    std::vector<std::string> list;
    for (int i = 0; i < form.ListView1.count(); ++i) {
        const ui::ListItem& item = form.ListView1.item(i);
        list.push_back(item.caption() + (item.checked() ? " [x]" : " [ ]"));
    }
    return list;
}

TEST_F(DevodazirSetTest, DesignOfTheWindow) {
    start();
    TDevodazirSet& form = *DevodazirSet;
    EXPECT_EQ(form.caption(), "Devodazir settings");
    EXPECT_EQ(form.clientWidth(), 314);
    EXPECT_EQ(form.clientHeight(), 233);
    EXPECT_EQ(form.borderStyle(), ui::BorderStyle::Single);
    EXPECT_EQ(form.borderIcons(), (ui::BorderIcons{false, false, false}));
    EXPECT_EQ(form.position(), ui::FormPosition::ScreenCenter);

    EXPECT_EQ(form.Label1.caption(), "Select blocklists to use");
    EXPECT_TRUE(form.Label1.font().bold);
    EXPECT_EQ(form.ListView1.geometry().width, 298);
    EXPECT_EQ(form.ListView1.geometry().height, 160);
    ASSERT_EQ(form.ListView1.columns().size(), 1U);
    EXPECT_EQ(form.ListView1.columns()[0].caption, "Name");
    EXPECT_TRUE(form.ListView1.checkBoxes());
    EXPECT_TRUE(form.ListView1.gridLines());
    EXPECT_TRUE(form.ListView1.readOnly());
    EXPECT_TRUE(form.ListView1.sorted());
    EXPECT_EQ(form.ListView1.popupMenu(), &form.PopupMenu1);
    ASSERT_EQ(form.PopupMenu1.items().size(), 2U);
    EXPECT_EQ(form.PopupMenu1.items()[0].get(), form.Selectall1);
    EXPECT_EQ(form.Selectall1->caption(), "Select all");
    EXPECT_EQ(form.Deselectall1->caption(), "Deselect all");

    EXPECT_EQ(form.Label2.caption(), "Supported blocklists:");
    EXPECT_EQ(form.Label3.caption(), "Used blocklists:");
    EXPECT_LT(form.Label2.geometry().top, form.Label3.geometry().top);
    EXPECT_GT(form.Label2.geometry().top, form.ListView1.geometry().top + 159);
    EXPECT_EQ(form.Button2.caption(), "Cancel");
    EXPECT_EQ(form.Button1.caption(), "OK");
    EXPECT_LT(form.Button2.geometry().left, form.Button1.geometry().left);
    // Enter and Escape do nothing special.
    for (const ui::Button* button : {&form.Button1, &form.Button2}) {
        EXPECT_FALSE(button->isDefault());
        EXPECT_FALSE(button->isCancel());
        EXPECT_EQ(button->modalResult(), ui::ModalResult::None);
    }
}

// Rows sorted by name whatever the manifest order, ticked from the selection values
// (names matched without regard to case), and the two count labels.
TEST_F(DevodazirSetTest, OpeningListsTheManifestSortedWithTheStoredTicks) {
    writeManifest({"gamma", "Alpha", "beta", "delta"});
    folder.write("settings.dat", "[security]\r\ninterval=5\r\nalpha=1\r\nbeta=0\r\ndelta=yes\r\n");
    start();
    std::vector<std::string> shown;
    std::string supported;
    std::string selected;
    backend.whenShown(*DevodazirSet, [&] {
        shown = rows(*DevodazirSet);
        supported = DevodazirSet->Label2.caption();
        selected = DevodazirSet->Label3.caption();
        ASSERT_TRUE(user.click(DevodazirSet->Button2));
    });
    DevodazirSet->showModal();
    EXPECT_EQ(shown, (std::vector<std::string>{"Alpha [x]", "beta [ ]", "delta [ ]", "gamma [ ]"}));
    EXPECT_EQ(supported, "Supported blocklists  4");
    EXPECT_EQ(selected, "Selected blocklists: 1");
    // Opening refreshed the main window first.
    EXPECT_EQ(app::MainForm->SupportedDevodazirs,
              (std::vector<std::string>{"gamma", "Alpha", "beta", "delta"}));
    EXPECT_EQ(app::MainForm->ListView1.count(), 4);
}

TEST_F(DevodazirSetTest, OpeningWithoutSettingsFileRunsTheSettingsLoadFirst) {
    writeManifest({"alpha"});
    start();
    backend.whenShown(*DevodazirSet, [&] { ASSERT_TRUE(user.click(DevodazirSet->Button2)); });
    DevodazirSet->showModal();
    EXPECT_EQ(
        data::IniFile(folder.file("settings.dat").string()).readString("security", "interval", ""),
        "5");
    EXPECT_TRUE(errorBoxes().empty());
    EXPECT_TRUE(backend.boxes().empty());
}

TEST_F(DevodazirSetTest, OkStoresEveryRowDeletesUnusedFilesRefreshesAndCloses) {
    writeManifest({"gamma", "Alpha", "beta"});
    folder.write("settings.dat",
                 "[security]\r\ninterval=5\r\nalpha=1\r\nretired=1\r\n[general]\r\nx=y\r\n");
    for (const char* name : {"Alpha", "beta", "gamma", "retired"}) {
        folder.write(std::string("blocklists/") + name, name);
    }
    start();
    int refreshedRows = -1;
    backend.whenShown(*DevodazirSet, [&] {
        ASSERT_TRUE(user.toggleCheck(DevodazirSet->ListView1, 0));  // Alpha off
        ASSERT_TRUE(user.toggleCheck(DevodazirSet->ListView1, 2));  // gamma on
        EXPECT_EQ(DevodazirSet->Label3.caption(), "Selected blocklists: 1");
        // A blocklist added to the manifest now shows up only if OK refreshes.
        writeManifest({"gamma", "Alpha", "beta", "new"});
        ASSERT_TRUE(user.click(DevodazirSet->Button1));
        refreshedRows = app::MainForm->ListView1.count();
    });
    DevodazirSet->showModal();
    EXPECT_FALSE(DevodazirSet->visible());
    EXPECT_EQ(refreshedRows, 4);
    // Every listed row written, in place where the key existed; the key of a blocklist
    // no longer listed and the other sections left alone.
    EXPECT_EQ(settingsText(),
              "[security]\r\ninterval=5\r\nalpha=0\r\nretired=1\r\nbeta=0\r\ngamma=1\r\n"
              "[general]\r\nx=y\r\n");
    EXPECT_EQ(folder.list("blocklists"), (std::vector<std::string>{"gamma", "retired"}));
    EXPECT_TRUE(errorBoxes().empty());
}

TEST_F(DevodazirSetTest, CancelWritesNothingAndDeletesNothing) {
    writeManifest({"alpha", "beta"});
    folder.write("settings.dat", "[security]\r\ninterval=5\r\nalpha=1\r\n");
    folder.write("blocklists/alpha", "a");
    start();
    std::string stamp;
    backend.whenShown(*DevodazirSet, [&] {
        stamp = settingsStamp();
        ASSERT_TRUE(user.click(*DevodazirSet->Deselectall1));
        ASSERT_TRUE(user.toggleCheck(DevodazirSet->ListView1, 1));
        ASSERT_TRUE(user.click(DevodazirSet->Button2));
    });
    DevodazirSet->showModal();
    EXPECT_FALSE(DevodazirSet->visible());
    EXPECT_EQ(settingsStamp(), stamp);
    EXPECT_TRUE(folder.exists("blocklists/alpha"));
}

TEST_F(DevodazirSetTest, SelectAllAndDeselectAllCountEveryChange) {
    writeManifest({"a", "b", "c"});
    folder.write("settings.dat", "[security]\r\ninterval=5\r\nb=1\r\n");
    start();
    std::vector<std::string> counts;
    backend.whenShown(*DevodazirSet, [&] {
        DevodazirSet->Label3.setCaption("");
        ASSERT_TRUE(user.click(*DevodazirSet->Selectall1));
        counts.push_back(DevodazirSet->Label3.caption());
        ASSERT_TRUE(user.click(*DevodazirSet->Deselectall1));
        counts.push_back(DevodazirSet->Label3.caption());
        ASSERT_TRUE(user.click(*DevodazirSet->Selectall1));
        ASSERT_TRUE(user.click(DevodazirSet->Button1));
    });
    DevodazirSet->showModal();
    EXPECT_EQ(counts,
              (std::vector<std::string>{"Selected blocklists: 3", "Selected blocklists: 0"}));
    const data::IniFile file(folder.file("settings.dat").string());
    for (const char* name : {"a", "b", "c"}) EXPECT_EQ(file.readString("security", name, ""), "1");
}

// An empty manifest: no rows, the count with two blanks before it, the selected count
// untouched; OK writes nothing, refreshes and closes.
TEST_F(DevodazirSetTest, EmptyManifestListsNothing) {
    folder.write("versions.zusf", "");
    folder.write("settings.dat", "[security]\r\ninterval=5\r\n");
    start();
    std::string supported;
    std::string selected;
    std::string stamp;
    backend.whenShown(*DevodazirSet, [&] {
        supported = DevodazirSet->Label2.caption();
        selected = DevodazirSet->Label3.caption();
        stamp = settingsStamp();
        ASSERT_TRUE(user.click(DevodazirSet->Button1));
    });
    DevodazirSet->showModal();
    EXPECT_EQ(supported, "Supported blocklists  0");
    EXPECT_EQ(selected, "Used blocklists:");
    EXPECT_EQ(settingsStamp(), stamp);
    EXPECT_FALSE(DevodazirSet->visible());
}

// Names that are not plain file names are listed and stored, but never name a file: an
// unticked row deletes nothing outside the blocklist folder, nor the folder itself.
TEST_F(DevodazirSetTest, HostileNamesNeverReachTheFileSystem) {
    const std::vector<std::string> names = {"..",   "../escape", "a/b",  "c:d",
                                            "x\\y", "...",       "plain"};
    writeManifest(names);
    folder.write("settings.dat", "[security]\r\ninterval=5\r\n");
    folder.write("escape", "outside");
    folder.write("blocklists/a/b", "inside a subfolder");
    folder.write("blocklists/plain", "p");
    start();
    backend.whenShown(*DevodazirSet, [&] {
        EXPECT_EQ(DevodazirSet->ListView1.count(), 7);
        ASSERT_TRUE(user.click(DevodazirSet->Button1));
    });
    DevodazirSet->showModal();
    EXPECT_TRUE(errorBoxes().empty());
    EXPECT_EQ(folder.read("escape"), "outside");
    EXPECT_EQ(folder.read("blocklists/a/b"), "inside a subfolder");
    EXPECT_FALSE(folder.exists("blocklists/plain"));
    EXPECT_TRUE(std::filesystem::is_directory(folder.file("blocklists")));
    const data::IniFile file(folder.file("settings.dat").string());
    for (const std::string& name : names) {
        EXPECT_EQ(file.readString("security", name, "missing"), "0") << name;
    }
}

// A write that fails stops OK at that row: the rows before it are stored, the rest not,
// no refresh, and the window stays open.
TEST_F(DevodazirSetTest, FailedWriteStopsOkAndKeepsTheWindowOpen) {
    // A name that cannot be a key of the settings file makes the write of its ticked row
    // fail.
    writeManifest({"zulu", "k=v", "alpha"});
    folder.write("settings.dat", "[security]\r\ninterval=5\r\n");
    folder.write("blocklists/zulu", "z");
    start();
    bool stillOpen = false;
    int tableRows = -1;
    backend.whenShown(*DevodazirSet, [&] {
        DevodazirSet->ListView1.item(1).setChecked(true);
        ASSERT_EQ(DevodazirSet->ListView1.item(1).caption(), "k=v");
        writeManifest({"zulu", "k=v", "alpha", "new"});
        ASSERT_TRUE(user.click(DevodazirSet->Button1));
        stillOpen = DevodazirSet->visible();
        tableRows = app::MainForm->ListView1.count();
        ASSERT_TRUE(user.click(DevodazirSet->Button2));
    });
    DevodazirSet->showModal();
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(tableRows, 3);  // no refresh after the failure
    ASSERT_EQ(errorBoxes().size(), 1U);
    EXPECT_EQ(errorBoxes()[0].rfind("Unable to write to " + folder.path() + "settings.dat", 0), 0U)
        << errorBoxes()[0];
    // Every row goes in one write: none of them is stored, no file deleted.
    EXPECT_EQ(settingsText(), "[security]\r\ninterval=5\r\n");
    EXPECT_TRUE(folder.exists("blocklists/zulu"));
}

// Unticked, such a name has nothing to store (it reads as not selected): OK goes on with
// the rows after it, refreshes and closes.
TEST_F(DevodazirSetTest, AnUntickedNameTheSettingsFileCannotHoldDoesNotStopOk) {
    writeManifest({"zulu", "k=v", "alpha"});
    folder.write("settings.dat", "[security]\r\ninterval=5\r\nzulu=1\r\n");
    folder.write("blocklists/zulu", "z");
    start();
    backend.whenShown(*DevodazirSet, [&] {
        DevodazirSet->ListView1.item(2).setChecked(false);
        ASSERT_EQ(DevodazirSet->ListView1.item(2).caption(), "zulu");
        ASSERT_TRUE(user.click(DevodazirSet->Button1));
    });
    DevodazirSet->showModal();
    EXPECT_TRUE(errorBoxes().empty());
    EXPECT_FALSE(DevodazirSet->visible());
    EXPECT_EQ(settingsText(), "[security]\r\ninterval=5\r\nzulu=0\r\nalpha=0\r\n");
    EXPECT_FALSE(folder.exists("blocklists/zulu"));
}

TEST_F(DevodazirSetTest, ReadOnlyFolderReportsTheSettingsFile) {
    writeManifest({"alpha"});
    folder.write("settings.dat", "[security]\r\ninterval=5\r\n");
    start();
    bool stillOpen = false;
    backend.whenShown(*DevodazirSet, [&] {
        ReadOnlyFolder readOnly(folder.folder());
        if (!readOnly.ok()) {
            ASSERT_TRUE(user.click(DevodazirSet->Button2));
            return;
        }
        ASSERT_TRUE(user.click(DevodazirSet->Button1));
        stillOpen = DevodazirSet->visible();
        ASSERT_TRUE(user.click(DevodazirSet->Button2));
    });
    DevodazirSet->showModal();
    if (errorBoxes().empty()) GTEST_SKIP() << "cannot make a folder read-only here";
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(errorBoxes(),
              std::vector<std::string>{"Unable to write to " + folder.path() + "settings.dat."});
}

// Opened while there is no local manifest: the refresh asks the first-run question and its
// walk-through asks for this very window. That request is answered by the opening under
// way, which then lists what the walk-through's check fetched: no "Cannot make a visible
// window modal", no second question, one selection window.
TEST_F(DevodazirSetTest, OpeningWithoutLocalManifestGoesThroughTheFirstRunOnce) {
    zr::test::FaultServer server;
    server.route("/blocklists/versions.zusf",
                 zr::test::FaultRoute::text("[zulu]\r\nversion=1\r\n[alpha]\r\nversion=2\r\n"));
    app::context().updateHost = server.host();
    start();
    backend.queueAnswer(ui::MessageButton::Yes);
    std::vector<std::string> shown;
    // The update window closes by itself once its check has finished.
    backend.whenShown(*DevodazirSet, [&] {
        shown = rows(*DevodazirSet);
        ASSERT_TRUE(user.click(DevodazirSet->Button1));
    });
    SettingsForm->show();
    ASSERT_TRUE(user.click(SettingsForm->Button1));
    backend.runUntil([&] { return !DevodazirSet->visible() && backend.pendingRules() == 0; },
                     "the walk-through");
    EXPECT_TRUE(errorBoxes().empty()) << errorBoxes().front();
    int questions = 0;
    for (const auto& box : backend.boxes()) questions += box.spec.caption == "Warning" ? 1 : 0;
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(backend.timesShown(*DevodazirSet), 1);
    EXPECT_EQ(shown, (std::vector<std::string>{"alpha [ ]", "zulu [ ]"}));
    EXPECT_NE(settingsText().find("alpha=0"), std::string::npos);
    EXPECT_FALSE(update::Form4->visible());
    app::context().updateHost.clear();
}

}  // namespace
}  // namespace zr::settings::test
