// Options, help and the real executable.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cli_run.h"
#include "data/version.h"
#include "support/child_process.h"
#include "support/temp_app_folder.h"

namespace {

using zr::test::ChildOptions;
using zr::test::runChild;
using zr::test::runCli;

// Both help spellings must exit 0, write nothing to the error stream and name every option and
// command usage line listed below, plus the exit-status section.
TEST(FrontEnd, HelpExplainsOptionsAndEveryCommand) {
    for (const char* option : {"--help", "-h"}) {
        auto result = runCli({option});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, "");
        for (const char* text :
             {"--dir FOLDER", "status", "ini get FILE SECTION KEY [DEFAULT]", "ini sections FILE",
              "ini keys FILE SECTION", "ini set FILE SECTION KEY VALUE", "Exit status"}) {
            EXPECT_NE(result.out.find(text), std::string::npos) << text;
        }
    }
    // A --dir given first, even one naming a folder such as /x, does not stop --help from exiting
    // with 0.
    EXPECT_EQ(runCli({"--dir", "/x", "--help"}).exitCode, 0);
}

// The cast to unsigned char keeps std::tolower defined for bytes above 0x7f, which a signed char
// would pass as negative values.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Reads the whole file in binary mode so line endings reach the searches untranslated; a file that
// cannot be opened yields an empty text, so the ASSERTs below fail.
std::string lowerText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return lower(bytes.str());
}

// A script reads the status; the help, the README and the manual page give each one the
// same meaning.
TEST(FrontEnd, TheHelpTheReadmeAndTheManualPageGiveTheSameExitStatuses) {
    // All three texts are lowercased so case does not matter; this is why the manual page's bold
    // macro is searched for as ".b".
    const std::string help = lower(runCli({"--help"}).out);
    const std::string readme = lowerText(ZR_SOURCE_DIR "/README.md");
    const std::string manual = lowerText(ZR_SOURCE_DIR "/docs/zodaraziz-cli.1");
    const struct {
        int status;
        const char* meaning;
    } rows[] = {
        {0, "done"},
        {1, "the manifest could not be fetched"},
        {2, "a blocklist could not be downloaded"},
        {3, "another check is running on the application folder"},
        {4, "any other failure"},
        {64, "wrong use"},
    };
    for (const auto& row : rows) {
        const std::string n = std::to_string(row.status);
        // The help must right-align each status in four columns and follow it with two spaces, so
        // 4 becomes "   4  " and 64 becomes "  64  ".
        const std::string padded = std::string(4 - n.size(), ' ') + n + "  ";
        const auto inHelp = help.find("\n" + padded);
        // ASSERT rather than EXPECT: a missing row would make substr start at npos and throw, so
        // the test stops here instead.
        ASSERT_NE(inHelp, std::string::npos) << row.status;
        // The meaning must begin within 80 characters of the row's start in the help, and within
        // 100 in the README table row and after the manual's ".B n" line.
        EXPECT_NE(help.substr(inHelp, 80).find(row.meaning), std::string::npos) << row.status;
        const auto inReadme = readme.find("\n| " + n + " | ");
        ASSERT_NE(inReadme, std::string::npos) << row.status;
        EXPECT_NE(readme.substr(inReadme, 100).find(row.meaning), std::string::npos) << row.status;
        const auto inManual = manual.find("\n.b " + n + "\n");
        ASSERT_NE(inManual, std::string::npos) << row.status;
        EXPECT_NE(manual.substr(inManual, 100).find(row.meaning), std::string::npos) << row.status;
    }
}

// Each case is malformed: no command, --dir without a value, a folder but no command, an empty
// --dir=, an unknown option, or an unknown command; all must give 64 and nothing on standard
// output.
TEST(FrontEnd, WrongUseFailsWithAMessage) {
    const std::vector<std::vector<std::string>> wrong = {
        {}, {"--dir"}, {"--dir", "/tmp"}, {"--dir="}, {"--bogus", "status"}, {"frobnicate"},
    };
    for (const auto& args : wrong) {
        auto result = runCli(args);
        EXPECT_EQ(result.exitCode, 64);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find("Try 'zodaraziz-cli --help'."), std::string::npos);
    }
}

class ExecutableTest : public ::testing::Test {
  protected:
    // A manifest with one section, a setting that enables it, and a copy of the executable inside
    // the temporary folder, so the folder can be found from the program's own location.
    void SetUp() override {
        app_.write("versions.zusf", "[list]\nversion=201203231\n");
        app_.write("settings.dat", "[security]\nlist=1\n");
        program_ = app_.path() + "zodaraziz-cli";
        std::filesystem::copy_file(ZR_CLI_EXECUTABLE, program_);
    }
    zr::test::TempAppFolder app_;
    std::string program_;
};

TEST_F(ExecutableTest, DefaultFolderIsTheExecutablesWhateverTheCurrentDirectory) {
    // The child runs in the home folder rather than the application folder, yet the row from the
    // manifest appears; "Not found" is shown because no blocklists/list file exists.
    auto result = runChild({program_, "status"}, ChildOptions().inFolder(app_.home().string()));
    EXPECT_EQ(result.exitCode(), 0) << result.describe();
    EXPECT_EQ(result.out,
              "list\t2012-03-23 [ 1 ]\tNot found\nLast update: not performed\n"
              "Update token: not verified\n");
}

TEST_F(ExecutableTest, DirOptionExitCodesAndTheVersionRecord) {
    const ChildOptions inRoot = ChildOptions().inFolder("/");
    auto ok = runChild({ZR_CLI_EXECUTABLE, "--dir", app_.path(), "status"}, inRoot);
    EXPECT_EQ(ok.exitCode(), 0);
    EXPECT_EQ(ok.out,
              "list\t2012-03-23 [ 1 ]\tNot found\nLast update: not performed\n"
              "Update token: not verified\n");
    // Appending "nope" names a folder that does not exist, which counts as an ordinary failure
    // (4), not as wrong use.
    auto missing = runChild({ZR_CLI_EXECUTABLE, "--dir", app_.path() + "nope", "status"}, inRoot);
    EXPECT_EQ(missing.exitCode(), 4);
    EXPECT_FALSE(missing.err.empty());
#ifdef _WIN32
    const std::string nowhere = "C:/nonexistent/x.dat";  // "/..." names the current drive
#else
    const std::string nowhere = "/nonexistent/x.dat";
#endif
    // ini set takes a full file path and needs no application folder; a path in a missing
    // directory gives 4 and this exact message.
    auto set = runChild({ZR_CLI_EXECUTABLE, "ini", "set", nowhere, "s", "k", "v"}, inRoot);
    EXPECT_EQ(set.exitCode(), 4);
    EXPECT_EQ(set.err, "Unable to write to " + nowhere + "\n");
    // Checks the version record embedded in the copied executable.
    EXPECT_EQ(zr::data::GetFileVersionString(program_), "1.1.0.0");
}

TEST_F(ExecutableTest, OutputThatCannotBeWrittenIsAFailure) {
    // Writes to /dev/full always fail, so the help text cannot be written; the program must report
    // this with 4 instead of 0.
    auto result =
        runChild({program_, "--help"}, ChildOptions().inFolder("/").stdoutTo("/dev/full"));
    EXPECT_EQ(result.exitCode(), 4);
    EXPECT_FALSE(result.err.empty());
}

}  // namespace
