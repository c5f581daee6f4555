/*
 * Checks what a refresh of the main window (FormShow) builds from the files on disk. The manifest
 * versions.zusf gives the names, kept in file order in SupportedDevodazirs; settings.dat gives
 * each name's selection and the last-update stamp; and the blocklists folder decides each row's
 * status. Each test writes these files into the fixture's folder, calls start() and then one or
 * more refreshes, and reads the table back through tableRows(), which joins name, build and status
 * with "|". A refresh rebuilds from the files as they are at that moment and does not show the
 * window.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_form.h"
#include "app_fixture.h"
#include "settings/settings_form.h"

namespace zr::app::test {
namespace {

using RefreshTest = AppTest;

// Red marks the default stamp text, green any other stamp.
constexpr ui::Color kRed{255, 0, 0};
constexpr ui::Color kGreen{0, 128, 0};

TEST_F(RefreshTest, StatusesBuildsAndOrder) {
    // Builds as the rows show them: the first eight characters split 4-2-2 into a date, then the
    // last character in brackets. So "2012032312" gives "2012-03-23 [ 2 ]", and a section without
    // a version reads as "0".
    folder.write("versions.zusf",
                 "[zeta]\r\nversion=201203231\r\n"
                 "[Alpha]\r\nversion=2012032312\r\n"
                 "[beta]\r\n"
                 "[gamma]\r\nversion=20120323\r\n"
                 "[delta]\r\nversion=201101011\r\n"
                 "[odd/name]\r\nversion=201101012\r\n");
    // gamma and delta are selected with a value other than 1, to show what such a value yields.
    folder.write("settings.dat",
                 "[security]\r\ninterval=5\r\nlast update=2012-03-23 at 14:05:09\r\n"
                 "alpha=1\r\nbeta=1\r\ngamma=2\r\ndelta=2\r\nodd/name=1\r\n");
    // zeta has a blocklist file but no selection key.
    folder.write("blocklists/zeta", "unselected but present");
    folder.write("blocklists/delta", "odd selection value, present");
    start();

    main().FormShow();

    // File order for the list, name order (the locale's) for the table.
    EXPECT_EQ(main().SupportedDevodazirs,
              (std::vector<std::string>{"zeta", "Alpha", "beta", "gamma", "delta", "odd/name"}));
    // A present file gives OK whatever the selection (zeta, delta). Without a file, a selection of
    // 1 gives Not found and any other value (gamma=2) an empty status. The lowercase key alpha=1
    // selects the section Alpha.
    EXPECT_EQ(tableRows(), (std::vector<std::string>{
                               "Alpha|2012-03-23 [ 2 ]|Not found",
                               "beta|0-- [ 0 ]|Not found",
                               "delta|2011-01-01 [ 1 ]|OK",
                               "gamma|2012-03-23 [ 3 ]|",
                               "odd/name|2011-01-01 [ 2 ]|Not found",
                               "zeta|2012-03-23 [ 1 ]|OK",
                           }));
    // A stored stamp is shown as written, green and bold.
    EXPECT_EQ(main().Label5.caption(), "2012-03-23 at 14:05:09");
    EXPECT_EQ(main().Label5.font().color, kGreen);
    EXPECT_TRUE(main().Label5.font().bold);
    EXPECT_EQ(backend.boxes().size(), 0U);
    // The refresh does not show the window.
    EXPECT_FALSE(main().visible());
}

// One stamp case: the stored line, the caption expected, and whether red is expected.
struct StampCase {
    const char* line;  // nullptr: no "last update" key
    const char* shown;
    bool red;
};

class LastUpdateLineTest : public AppTest, public ::testing::WithParamInterface<StampCase> {};

// A missing key and the exact text "not performed" both turn the label red; a different case or an
// empty stamp stays green.
TEST_P(LastUpdateLineTest, ColourFollowsTheExactDefaultText) {
    const StampCase& c = GetParam();
    folder.write("versions.zusf", "[one]\r\nversion=1\r\n");
    std::string settings = "[security]\r\ninterval=5\r\n";
    if (c.line != nullptr) settings += std::string("last update=") + c.line + "\r\n";
    folder.write("settings.dat", settings);
    start();
    main().FormShow();
    EXPECT_EQ(main().Label5.caption(), c.shown);
    EXPECT_EQ(main().Label5.font().color, c.red ? kRed : kGreen);
}

INSTANTIATE_TEST_SUITE_P(
    Stamps, LastUpdateLineTest,
    ::testing::Values(StampCase{nullptr, "not performed", true},
                      StampCase{"not performed", "not performed", true},
                      StampCase{"Not Performed", "Not Performed", false}, StampCase{"", "", false},
                      StampCase{"2012-03-23 at 14:05:09", "2012-03-23 at 14:05:09", false}));

// With no settings.dat every selection is unset, so a name without a file is Unused and one with a
// file is OK. A one-character version leaves the date parts short: "1" shows as "1-- [ 1 ]".
TEST_F(RefreshTest, MissingSettingsFileMeansUnusedUnlessTheFileExists) {
    folder.write("versions.zusf", "[one]\r\nversion=1\r\n[two]\r\nversion=2\r\n");
    folder.write("blocklists/two", "x");
    start();
    main().FormShow();
    EXPECT_EQ(tableRows(), (std::vector<std::string>{"one|1-- [ 1 ]|Unused", "two|2-- [ 2 ]|OK"}));
    EXPECT_EQ(main().Label5.caption(), "not performed");
    EXPECT_EQ(main().Label5.font().color, kRed);
    // The settings load has written the file again; no question was asked.
    EXPECT_TRUE(folder.exists("settings.dat"));
    EXPECT_EQ(backend.boxes().size(), 0U);
}

// The second refresh sees a reordered manifest and a new file; nothing from the first table
// survives.
TEST_F(RefreshTest, EveryRefreshRebuildsFromTheFilesAsTheyAreNow) {
    folder.write("versions.zusf", "[one]\r\nversion=1\r\n");
    folder.write("settings.dat", "[security]\r\ninterval=5\r\none=1\r\n");
    start();
    main().FormShow();
    EXPECT_EQ(tableRows(), (std::vector<std::string>{"one|1-- [ 1 ]|Not found"}));

    folder.write("versions.zusf", "[two]\r\nversion=2\r\n[one]\r\nversion=1\r\n");
    folder.write("blocklists/one", "x");
    main().FormShow();
    // The list follows the new file order while the sorted table stays in name order.
    EXPECT_EQ(main().SupportedDevodazirs, (std::vector<std::string>{"two", "one"}));
    EXPECT_EQ(tableRows(), (std::vector<std::string>{"one|1-- [ 1 ]|OK", "two|2-- [ 2 ]|Unused"}));
}

TEST_F(RefreshTest, EditingANameChangesOnlyTheTextUntilTheNextRefresh) {
    folder.write("versions.zusf", "[bbb]\r\nversion=1\r\n[ccc]\r\nversion=2\r\n");
    folder.write("settings.dat", "[security]\r\ninterval=5\r\n");
    start();
    main().FormShow();
    // Row 1 is ccc after sorting; renaming it to aaa moves it first but keeps ccc's build. The
    // manifest on disk is untouched.
    ASSERT_TRUE(main().ListView1.editCaption(1, "aaa"));
    EXPECT_EQ(tableRows(),
              (std::vector<std::string>{"aaa|2-- [ 2 ]|Unused", "bbb|1-- [ 1 ]|Unused"}));
    EXPECT_EQ(folder.read("versions.zusf"), "[bbb]\r\nversion=1\r\n[ccc]\r\nversion=2\r\n");

    // Header clicks do nothing.
    main().ListView1.clickColumn(0);
    main().ListView1.clickColumn(2);
    EXPECT_EQ(tableRows(),
              (std::vector<std::string>{"aaa|2-- [ 2 ]|Unused", "bbb|1-- [ 1 ]|Unused"}));

    // A refresh brings back the manifest's names and drops the edit.
    main().FormShow();
    EXPECT_EQ(tableRows(),
              (std::vector<std::string>{"bbb|1-- [ 1 ]|Unused", "ccc|2-- [ 2 ]|Unused"}));
}

// Restoring from the tray refreshes again, so the file written after the first refresh shows as
// OK.
TEST_F(RefreshTest, ARefreshWhileHiddenAndAnotherOnShowing) {
    folder.write("versions.zusf", "[one]\r\nversion=1\r\n");
    folder.write("settings.dat", "[security]\r\ninterval=5\r\n");
    start();
    main().FormShow();
    EXPECT_EQ(tableRows().size(), 1U);
    folder.write("blocklists/one", "x");
    main().CoolTrayIcon1.RestoreMainWindow();
    EXPECT_TRUE(main().visible());
    EXPECT_EQ(tableRows(), (std::vector<std::string>{"one|1-- [ 1 ]|OK"}));
}

// With no manifest the refresh asks the first-run question, which the queued No answers; the table
// and the list stay empty.
TEST_F(RefreshTest, WithoutAManifestTheTableStaysEmpty) {
    folder.write("settings.dat", "[security]\r\ninterval=5\r\n");
    start();
    backend.queueAnswer(ui::MessageButton::No);
    main().FormShow();
    EXPECT_TRUE(main().SupportedDevodazirs.empty());
    EXPECT_EQ(main().ListView1.count(), 0);
}

}  // namespace
}  // namespace zr::app::test
