// zodaraziz-cli ini: settings-style files with the program's own rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_run.h"
#include "support/temp_app_folder.h"

namespace {

using zr::test::runCli;

class IniCommandTest : public ::testing::Test {
  protected:
    // The fixture has CRLF line ends, a comment line, a blank line, spaces around '=' and after a
    // value, a quoted value and an empty section, so get and set are tested against each of them.
    void SetUp() override {
        app_.write("settings.dat",
                   "; kept\r\n[General]\r\nCloseToTray=0\r\n\r\n[security]\r\ninterval = 5 \r\n"
                   "last update=\"quoted\"\r\n[empty]\r\n");
        file_ = app_.file("settings.dat").string();
    }
    zr::test::TempAppFolder app_;
    std::string file_;
};

// Section and key match regardless of case; "interval = 5 " is read as "5" and "\"quoted\"" loses
// its quotes; a missing key or section prints the default, or an empty line when none is given.
TEST_F(IniCommandTest, GetPrintsTheValueOrTheDefault) {
    const struct {
        const char* section;
        const char* key;
        const char* def;  // nullptr: none given
        const char* out;
    } cases[] = {
        {"general", "closetotray", nullptr, "0\n"},
        {"SECURITY", "Interval", "9", "5\n"},
        {"security", "last update", nullptr, "quoted\n"},
        {"security", "missing", "the default", "the default\n"},
        {"security", "missing", nullptr, "\n"},
        {"nosection", "k", "d", "d\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"ini", "get", file_, c.section, c.key};
        // The DEFAULT argument is optional, so it is appended only for the cases that give one.
        if (c.def != nullptr) args.emplace_back(c.def);
        auto result = runCli(args);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, c.out) << c.key;
    }
    // A missing file is not an error: get prints the default and exits 0.
    auto missingFile = runCli({"ini", "get", app_.path() + "none.dat", "s", "k", "d"});
    EXPECT_EQ(missingFile.exitCode, 0);
    EXPECT_EQ(missingFile.out, "d\n");
}

// Names are printed in their stored spelling ("General") and in file order, even when asked for as
// "SECURITY"; an empty section and a missing file both print nothing and exit 0.
TEST_F(IniCommandTest, SectionsAndKeysInFileOrder) {
    auto sections = runCli({"ini", "sections", file_});
    EXPECT_EQ(sections.exitCode, 0);
    EXPECT_EQ(sections.out, "General\nsecurity\nempty\n");
    auto keys = runCli({"ini", "keys", file_, "SECURITY"});
    EXPECT_EQ(keys.out, "interval\nlast update\n");
    auto none = runCli({"ini", "keys", file_, "empty"});
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_EQ(none.out, "");
    auto missing = runCli({"ini", "sections", app_.path() + "none.dat"});
    EXPECT_EQ(missing.exitCode, 0);
    EXPECT_EQ(missing.out, "");
}

// set keeps the stored key text before '=' ("interval ") and replaces the rest, so "interval = 5 "
// becomes "interval =0". A new key goes to the end of its section, before [empty]; a new section
// goes to the end of the file. Comments, blank lines and CRLF are kept.
TEST_F(IniCommandTest, SetChangesOneLineAndKeepsTheRest) {
    auto result = runCli({"ini", "set", file_, "security", "INTERVAL", "0"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(runCli({"ini", "set", file_, "security", "list", "1"}).exitCode, 0);
    EXPECT_EQ(runCli({"ini", "set", file_, "new", "k", "-v-"}).exitCode, 0);
    EXPECT_EQ(app_.read("settings.dat"),
              "; kept\r\n[General]\r\nCloseToTray=0\r\n\r\n[security]\r\ninterval =0\r\n"
              "last update=\"quoted\"\r\nlist=1\r\n[empty]\r\n[new]\r\nk=-v-\r\n");
    EXPECT_EQ(runCli({"ini", "set", app_.path() + "created.dat", "s", "k", "v"}).exitCode, 0);
    EXPECT_EQ(app_.read("created.dat"), "[s]\r\nk=v\r\n");
}

// A missing parent folder gives 4 and a message naming the path exactly as it was given.
TEST_F(IniCommandTest, FailedWriteSaysUnableToWriteWithTheFullPath) {
    const std::string target = app_.path() + "no-folder/settings.dat";
    auto result = runCli({"ini", "set", target, "s", "k", "v"});
    EXPECT_EQ(result.exitCode, 4);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Unable to write to " + target + "\n");

    // A value containing a line break is refused. rfind with start position 0 checks only that the
    // message begins with the path and a colon, followed by a reason.
    auto refused = runCli({"ini", "set", file_, "s", "k", "two\nlines"});
    EXPECT_EQ(refused.exitCode, 4);
    EXPECT_EQ(refused.err.rfind("Unable to write to " + file_ + ": ", 0), 0u) << refused.err;
}

// A folder in place of the file cannot be read, so this fails with 4 instead of falling back to
// the default as a missing file does.
TEST_F(IniCommandTest, UnreadableFileIsAnErrorNotADefault) {
    app_.makeFolder("folder.dat");
    auto result = runCli({"ini", "get", app_.path() + "folder.dat", "s", "k", "d"});
    EXPECT_EQ(result.exitCode, 4);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("folder.dat"), std::string::npos);
}

// Missing subcommand, too few or too many arguments, or an unknown subcommand all give 64;
// args.size() in the message identifies which case failed.
TEST_F(IniCommandTest, WrongUseIsExplained) {
    const std::vector<std::vector<std::string>> wrong = {
        {"ini"},
        {"ini", "get", "f", "s"},
        {"ini", "get", "f", "s", "k", "d", "extra"},
        {"ini", "sections"},
        {"ini", "keys", "f"},
        {"ini", "set", "f", "s", "k"},
        {"ini", "delete", "f", "s", "k"},
    };
    for (const auto& args : wrong) {
        auto result = runCli(args);
        EXPECT_EQ(result.exitCode, 64) << args.size();
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find("Try 'zodaraziz-cli --help'."), std::string::npos);
    }
}

}  // namespace
