// The rows of the blocklist table from the files of an application folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "data/ini_cache.h"
#include "data/table.h"
#include "support/temp_app_folder.h"

namespace {

using namespace zr::data;

// Each test gets its own empty application folder, and the helpers pass its path to the functions
// under test.
class TableTest : public ::testing::Test {
  protected:
    std::string folder() const { return app_.path(); }
    std::vector<std::string> names() const { return readSupportedDevodazirs(folder()); }
    DevodazirRow row(const std::string& name) const { return computeRow(folder(), name); }
    zr::test::TempAppFolder app_;
};

// The status follows the first rule that holds. An existing blocklist file gives OK whatever the
// setting, even when the file is empty. Otherwise a setting of 1 gives Not found, 0 gives Unused,
// and any other value, such as 2 or -1, gives an empty status. A section with no version shows 0--
// [ 0 ].
TEST_F(TableTest, StatusByTheFirstRuleThatHolds) {
    app_.write("versions.zusf",
               "[present]\r\nversion=201203231\r\n[selected]\r\nversion=2012032312\r\n"
               "[unused]\r\n[two]\r\nversion=20120323\r\n[presenttwo]\r\n[negative]\r\n");
    app_.write("settings.dat",
               "[security]\r\npresent=0\r\nselected=1\r\nunused=0\r\ntwo=2\r\npresenttwo=2\r\n"
               "negative=-1\r\n");
    app_.write("blocklists/present", "x");
    app_.write("blocklists/presenttwo", "");
    const struct {
        const char* name;
        const char* build;
        const char* status;
    } expected[] = {
        {"present", "2012-03-23 [ 1 ]", "OK"},  // present though not selected
        {"selected", "2012-03-23 [ 2 ]", "Not found"},
        {"unused", "0-- [ 0 ]", "Unused"},
        {"two", "2012-03-23 [ 3 ]", ""},
        {"presenttwo", "0-- [ 0 ]", "OK"},
        {"negative", "0-- [ 0 ]", ""},
    };
    for (const auto& e : expected) {
        DevodazirRow r = row(e.name);
        EXPECT_EQ(r.name, e.name);
        EXPECT_EQ(r.build, e.build) << e.name;
        EXPECT_EQ(r.status, e.status) << e.name;
    }
}

// With no settings.dat every name reads as not chosen, so Unused, yet an existing file still gives
// OK, and the last update falls back to not performed.
TEST_F(TableTest, NoSettingsFileMeansUnusedUnlessTheFileExists) {
    app_.write("versions.zusf", "[a]\nversion=1\n[b]\nversion=2\n");
    app_.write("blocklists/b", "x");
    EXPECT_EQ(row("a").status, "Unused");
    EXPECT_EQ(row("b").status, "OK");
    EXPECT_EQ(readLastUpdate(folder()), "not performed");
}

// Section names and keys match without regard to case, so [SECURITY] and abc are both found for
// Abc.
TEST_F(TableTest, NamesMatchWithoutRegardToCaseAndShareFixedKeys) {
    app_.write("versions.zusf", "[Abc]\nversion=$10\n[Interval]\n[LAST UPDATE]\n");
    app_.write("settings.dat", "[SECURITY]\nabc=1\ninterval=5\nlast update=2012-03-23\n");
    EXPECT_EQ(row("Abc").status, "Not found");
    EXPECT_EQ(row("Abc").build, "16-- [ 6 ]");
    // Named like settings: no choice and no file, whatever the settings and the folder hold.
    app_.write("blocklists/Interval", "not a blocklist");
    // interval and last update are also keys of [security], so their rows stay Unused even with a
    // file present.
    EXPECT_EQ(row("Interval").status, "Unused");
    EXPECT_EQ(row("LAST UPDATE").status, "Unused");
}

// Every section name is listed as written, but a name that is not plain never reaches the file
// system: a chosen one gives Not found and an unchosen one gives Unused, whatever sits where the
// name would point.
TEST_F(TableTest, NamesThatAreNotPlainFileNamesAreListedButNeverLookedFor) {
    const std::string longName(1000, 'n');
    app_.write("versions.zusf", "[a/b]\n[..]\n[.]\n[c:d]\n[x\\y]\n[" + longName + "]\n[...]\n");
    app_.write("settings.dat", "[security]\na/b=1\n..=1\n.=0\nc:d=1\nx\\y=0\n...=1\n");
    app_.write("blocklists/a/b", "a file where the name would point");
#ifndef _WIN32
    // (On Windows no file can bear that name: "c:d" names a data stream of "c".)
    app_.write("c:d", "beside the folder");
#endif
    EXPECT_EQ(names(),
              (std::vector<std::string>{"a/b", "..", ".", "c:d", "x\\y", longName, "..."}));
    EXPECT_EQ(row("a/b").status, "Not found");
    EXPECT_EQ(row("..").status, "Not found");  // blocklists/.. exists, and is not looked at
    EXPECT_EQ(row(".").status, "Unused");
    EXPECT_EQ(row("c:d").status, "Not found");
    EXPECT_EQ(row("x\\y").status, "Unused");
    EXPECT_EQ(row("...").status, "Not found");
    EXPECT_EQ(row(longName).status, "Unused");  // too long for the file system: not there
}

// A missing manifest and an empty one both give no names; the names keep file order, including
// duplicates that differ only in case, and a last header with no newline still counts.
TEST_F(TableTest, SupportedDevodazirsInFileOrderWithEmptyAndDuplicateSections) {
    EXPECT_TRUE(names().empty());  // no manifest
    app_.write("versions.zusf", "");
    EXPECT_TRUE(names().empty());
    app_.write("versions.zusf", "[b]\n[a]\nversion=2\n[B]\nversion=3\n[c]");
    EXPECT_EQ(names(), (std::vector<std::string>{"b", "a", "B", "c"}));
    EXPECT_EQ(row("B").build, "0-- [ 0 ]");  // the first section of the name counts
}

// No files are needed here: the order is checked pair by pair with compareNames, and then each
// pair of case variants must sit side by side.
TEST_F(TableTest, RowsInCollationOrderWithCaseVariantsTogether) {
    std::vector<DevodazirRow> rows =
        computeRows(folder(), {"beta", "Alpha", "alpha", "Gamma", "BETA", "delta"});
    std::vector<std::string> order;
    for (const DevodazirRow& r : rows) order.push_back(r.name);
    ASSERT_EQ(order.size(), 6u);
    for (std::size_t i = 1; i < order.size(); ++i) {
        EXPECT_LE(compareNames(order[i - 1], order[i]), 0) << order[i - 1] << " " << order[i];
    }
    auto at = [&](const std::string& n) {
        return std::find(order.begin(), order.end(), n) - order.begin();
    };
    EXPECT_EQ(std::abs(at("alpha") - at("Alpha")), 1);
    EXPECT_EQ(std::abs(at("beta") - at("BETA")), 1);
}

TEST_F(TableTest, LastUpdateAsStored) {
    app_.write("settings.dat", "[security]\nlast update=\n");
    EXPECT_EQ(readLastUpdate(folder()), "");
    app_.write("settings.dat", "[security]\nlast update=Not Performed\n");
    EXPECT_EQ(readLastUpdate(folder()), "Not Performed");
}

TEST_F(TableTest, HugeManifestIsParsedOncePerFileForAllRows) {
    std::string manifest;
    std::string settings = "[security]\r\n";
    // There are 100000 sections, and every third one is chosen: list0 and list99999 have i % 3 ==
    // 0 and no file, so they give Not found, while list99998 leaves a remainder of 2 and is
    // Unused.
    for (int i = 0; i < 100000; ++i) {
        const std::string name = "list" + std::to_string(i);
        manifest += "[" + name + "]\r\nversion=" + std::to_string(201200000 + i) + "\r\n";
        if (i % 3 == 0) settings += name + "=1\r\n";
    }
    app_.write("versions.zusf", manifest);
    app_.write("settings.dat", settings);
    // The counters are read around computeRows alone, so parses by other tests or by the later row
    // calls are not counted; at most one parse each for the manifest and the settings is allowed.
    const zr::data::ini::CacheCounters before = zr::data::ini::cacheCounters();
    std::vector<DevodazirRow> rows = computeRows(folder(), names());
    const zr::data::ini::CacheCounters after = zr::data::ini::cacheCounters();
    ASSERT_EQ(rows.size(), 100000u);
    EXPECT_LE(after.parses - before.parses, 2u);
    EXPECT_EQ(rows.front().name, "list0");
    EXPECT_EQ(rows.front().status, "Not found");
    EXPECT_EQ(row("list99999").build, "2012-99-99 [ 9 ]");
    EXPECT_EQ(row("list99998").status, "Unused");
}

TEST_F(TableTest, BinaryFilesGiveWhatTheyHoldAndNothingCrashes) {
    // A fixed seed gives the same bytes on every run, and the sizes grow from 4096 to 23039 bytes
    // over the 20 rounds.
    std::mt19937 random(12345);
    for (int round = 0; round < 20; ++round) {
        std::string bytes(4096 + round * 997, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        // Odd rounds splice a [x] header in at offset 100, so at least one section exists and the
        // rows cannot be empty.
        if (round % 2 == 1) bytes.replace(100, 6, "\n[x]\n\n");
        app_.write("versions.zusf", bytes);
        app_.write("settings.dat", bytes.substr(bytes.size() / 2));
        std::vector<DevodazirRow> rows = computeRows(folder(), names());
        if (round % 2 == 1) {
            EXPECT_FALSE(rows.empty());
        }
        // Computing rows from any input must not create anything under blocklists.
        EXPECT_EQ(app_.list("blocklists"), std::vector<std::string>{});
    }
}

}  // namespace
