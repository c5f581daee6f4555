// Writes of many values at once and copies with changes: one replacement of the file
// that gives exactly what the writes one after another would give.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "data/ini_cache.h"
#include "data/inifile.h"
#include "platform/error.h"
#include "support/temp_app_folder.h"

namespace {

using zr::data::IniFile;

// One parameter set. before is the starting file content, where empty means no file is made.
// section and values are fed both to writeStrings at once and to writeString pair by pair, in list
// order.
struct BatchCase {
    const char* name;
    std::string before;
    std::string section;
    IniFile::KeyValues values;
};

// The cases vary how sections and keys are found and placed. They cover names that match without
// case (for example "Security" or "K"), repeats, bare names, comment-like keys, the unnamed
// section before any header, the line-end styles, an end-of-file byte, duplicate sections, and
// quotes, blanks and empty names. Each case passes only if both ways of writing give the same
// bytes.
const BatchCase kBatchCases[] = {
    {"NoFile", "", "security", {{"a", "1"}, {"b", "0"}, {"c", "1"}}},
    {"NewSectionAtTheEnd", "[general]\r\nx=y\r\n", "security", {{"a", "1"}, {"B", "0"}}},
    {"ReplacedWhereTheyStandAndAddedAfterTheLastEntry",
     "[security]\r\ninterval=5\r\nalpha=1\r\nretired=1\r\n\r\n; note\r\n[general]\r\nx=y\r\n",
     "Security",
     {{"alpha", "0"}, {"beta", "0"}, {"gamma", "1"}, {"Interval", "7"}}},
    {"ARepeatedKeyKeepsItsLastValue",
     "[s]\r\nk=1\r\n",
     "s",
     {{"new", "1"}, {"K", "2"}, {"NEW", "3"}, {"k", "4"}, {"new ", "5"}}},
    {"BareNamesGetAValueAndMoveThePlaceOfNewKeys",
     "[s]\r\na=1\r\nbare\r\n\r\nlater\r\n[t]\r\n",
     "s",
     {{"x", "1"}, {"bare", "2"}, {"y", "3"}, {"later", "4"}, {"z", "5"}}},
    {"BareNameBeforeTheLastEntry", "[s]\r\nbare\r\na=1\r\n", "s", {{"bare", "1"}, {"n", "2"}}},
    {"CommentsStayBehindLaterKeys",
     "[s]\r\na=1\r\n",
     "s",
     {{";c", "1"}, {"x", "2"}, {";d", "3"}, {"y", "4"}, {";c", "5"}}},
    {"CommentsInANewSection", "", "s", {{";c", "1"}, {"x", "2"}, {"y", "3"}}},
    {"BeforeTheFirstSectionWithAMark",
     "\xEF\xBB\xBF; top\r\n[s]\r\nq=1\r\n",
     "",
     {{"a", "1"}, {";c", "2"}, {"b", "3"}}},
    {"BareNameBeforeTheFirstSection", "bare\n[s]\n", "", {{"x", "1"}, {"bare", "2"}, {"y", "3"}}},
    {"TheLastLineUnended", "[s]\r\na=1", "s", {{"b", "2"}, {"a", "3"}, {"c", "4"}}},
    {"AnEndOfFileByte", "[s]\r\na=1\r\n\x1A", "t", {{"b", "2"}, {"c", "3"}}},
    {"LineFeedsAlone", "[s]\nk = v \n", "s", {{"k", "w"}, {"m", "n"}}},
    {"CarriageReturnsAlone", "[s]\ra=1\r[t]\r", "t", {{"b", "2"}, {"c", "3"}}},
    // A new line ended by CR before an empty line ended by LF: the two join.
    {"CarriageReturnsThenALineFeed", "[s]\ra=1\n\n[t]\r", "s", {{"x", "1"}, {"y", "2"}}},
    {"OnlyTheFirstOfDuplicateSections",
     "[s]\r\na=1\r\n[S]\r\na=2\r\nb=3\r\n",
     "s",
     {{"b", "4"}, {"a", "5"}}},
    {"ValuesWithQuotesAndBlanks", "[s]\r\na = \"x\" \r\n", "s", {{"a", "'y'"}, {"b", " z "}}},
    {"EmptyValuesAndAnEmptyKey", "[s]\r\n=1\r\n", "s", {{"", "2"}, {"a", ""}}},
};

class BatchWriteTest : public ::testing::TestWithParam<BatchCase> {};

TEST_P(BatchWriteTest, GivesTheFileOfOneWriteAfterAnother) {
    const BatchCase& c = GetParam();
    zr::test::TempAppFolder folder;
    // With empty before, neither file exists, so both writes must create the file.
    if (!c.before.empty()) {
        folder.write("batch.ini", c.before);
        folder.write("single.ini", c.before);
    }
    IniFile batch(folder.file("batch.ini").string());
    IniFile single(folder.file("single.ini").string());
    batch.writeStrings(c.section, c.values);
    for (const auto& [key, value] : c.values) single.writeString(c.section, key, value);
    // The comparison is byte for byte, so line ends, placement and order must all match, not just
    // the values read back.
    EXPECT_EQ(folder.read("batch.ini"), folder.read("single.ini"));
}

// This generator names each instance after its case, so a failure report says which case broke.
INSTANTIATE_TEST_SUITE_P(Cases, BatchWriteTest, ::testing::ValuesIn(kBatchCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Five hundred new keys go in one call. The counters may grow by at most one read and one parse,
// so the cost of the batch does not grow with the number of values. 501 is the existing interval
// key plus the 500 new ones.
TEST(BatchWrite, ReadsAndReplacesTheFileOnceWhateverTheNumberOfValues) {
    zr::test::TempAppFolder folder;
    folder.write("settings.dat", "[security]\r\ninterval=5\r\n");
    IniFile file(folder.file("settings.dat").string());
    IniFile::KeyValues values;
    for (int i = 0; i < 500; ++i) values.emplace_back("list" + std::to_string(i), "1");
    const auto before = zr::data::ini::cacheCounters();
    file.writeStrings("security", values);
    const auto after = zr::data::ini::cacheCounters();
    EXPECT_LE(after.reads - before.reads, 1u);
    EXPECT_LE(after.parses - before.parses, 1u);
    EXPECT_EQ(file.keys("security").size(), 501u);
    EXPECT_EQ(file.readString("security", "list499", ""), "1");
}

TEST(BatchWrite, OneValueThatCannotBeStoredWritesNothing) {
    zr::test::TempAppFolder folder;
    const std::string before = "[security]\r\ninterval=5\r\n";
    folder.write("settings.dat", before);
    IniFile file(folder.file("settings.dat").string());
    try {
        // The middle key holds '=', which cannot be stored. The whole batch must throw, so "a",
        // which comes first in the list, is not written either, and the file keeps its old bytes.
        file.writeStrings("security", {{"a", "1"}, {"k=v", "1"}, {"b", "1"}});
        FAIL() << "the write went through";
    } catch (const zr::Error& error) {
        // rfind(prefix, 0) == 0 tests that the message starts with "Unable to write to " followed
        // by the folder path.
        EXPECT_EQ(std::string(error.what()).rfind("Unable to write to " + folder.path(), 0), 0u)
            << error.what();
    }
    EXPECT_EQ(folder.read("settings.dat"), before);
    // Nothing to write: the file is not touched, nor created.
    IniFile missing(folder.file("none.dat").string());
    // An empty batch must neither create the file nor throw.
    missing.writeStrings("security", {});
    EXPECT_FALSE(folder.exists("none.dat"));
}

// Each change is a section, a key and an optional value: nullopt removes the key, and a value sets
// it. In [a], url and sha256 go, version becomes 1, and note is added after the last entry. In
// [b], "Version" removes both version lines and the bare VERSION, leaving url. "gone" names no
// section, so it changes nothing. [c] keeps its LF line end.
TEST(IniCopy, TakesTheSourceWithTheChangesAndReplacesTheTarget) {
    zr::test::TempAppFolder folder;
    folder.write("source.ini",
                 "[a]\r\nversion=2\r\nurl=http://x/a\r\nsha256=00\r\n"
                 "[b]\r\nversion=3\r\nurl=http://x/b\r\nversion=4\r\nVERSION\r\n[c]\n");
    folder.write("target.ini", "[old]\r\nversion=1\r\n");
    IniFile target(folder.file("target.ini").string());
    target.writeCopy(IniFile(folder.file("source.ini").string()),
                     {{"a", "url", std::nullopt},
                      {"a", "sha256", std::nullopt},
                      {"a", "version", "1"},
                      {"a", "note", " \"kept\" "},
                      {"b", "Version", std::nullopt},
                      {"gone", "version", std::nullopt}});
    EXPECT_EQ(folder.read("target.ini"),
              "[a]\r\nversion=1\r\nnote= \"kept\" \r\n"
              "[b]\r\nurl=http://x/b\r\n[c]\n");
    // The stored text ` "kept" ` reads back as kept, so reads trim the blanks and drop the
    // surrounding quotes.
    EXPECT_EQ(target.readString("a", "note", ""), "kept");
    // The source file is left untouched by the copy.
    EXPECT_EQ(folder.read("source.ini").substr(0, 5), "[a]\r\n");

    // Without changes the copy is byte for byte.
    target.writeCopy(IniFile(folder.file("source.ini").string()), {});
    EXPECT_EQ(folder.read("target.ini"), folder.read("source.ini"));
}

TEST(IniCopy, AMissingSourceLeavesTheTargetAsItWas) {
    zr::test::TempAppFolder folder;
    folder.write("target.ini", "[old]\r\nversion=1\r\n");
    IniFile target(folder.file("target.ini").string());
    try {
        // A missing source must throw "Unable to read <path>" instead of writing an empty target.
        // The old target bytes stay as they were.
        target.writeCopy(IniFile(folder.file("missing.ini").string()), {});
        FAIL() << "an empty copy was written";
    } catch (const zr::Error& error) {
        EXPECT_EQ(
            std::string(error.what()).rfind("Unable to read " + folder.path() + "missing.ini", 0),
            0u)
            << error.what();
    }
    EXPECT_EQ(folder.read("target.ini"), "[old]\r\nversion=1\r\n");
}

TEST(IniCopy, StoredEntriesWrittenBackReadTheSame) {
    zr::test::TempAppFolder folder;
    folder.write("a.ini", "[s]\r\n; c=1\r\nversion = '7' \r\nurl=\"'x'\"\r\nbare\r\n");
    IniFile file(folder.file("a.ini").string());
    // storedEntries matches "S" to [s] and skips the comment and the bare name. It returns the
    // value text exactly as stored, blanks and quotes included, for example " '7' ". Writing these
    // entries back gives the same reads as the original: 7 and 'x'.
    const IniFile::KeyValues entries = file.storedEntries("S");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (std::pair<std::string, std::string>("version", " '7' ")));
    EXPECT_EQ(entries[1], (std::pair<std::string, std::string>("url", "\"'x'\"")));
    IniFile copy(folder.file("b.ini").string());
    copy.writeStrings("s", entries);
    EXPECT_EQ(copy.readInteger("s", "version", 0), 7);
    EXPECT_EQ(copy.readString("s", "url", ""), "'x'");
}

}  // namespace
