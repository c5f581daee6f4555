// zodaraziz-cli status: the table as the refresh builds it, from a hand-made folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_run.h"
#include "support/temp_app_folder.h"

namespace {

using zr::test::runCli;

class StatusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app_.write("versions.zusf",
                   "[zeta]\r\nversion=201203231\r\nurl=http://127.0.0.1/zeta\r\n"
                   "[Alpha]\r\nversion=20120323\r\n[alpha]\r\n[beta]\r\nversion=0x10\r\n"
                   "[a/b]\r\nversion=-5\r\n");
        app_.write("settings.dat",
                   "[security]\r\nzeta=1\r\nbeta=2\r\nlast update=2012-03-23 at 14:05:09\r\n");
        app_.write("blocklists/Alpha", "x");
    }
    zr::test::TempAppFolder app_;
};

TEST_F(StatusTest, PrintsRowsInTableOrderThenTheLastUpdate) {
    auto result = runCli({"--dir", app_.folder().string(), "status"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // "a/b" is no plain file name; "alpha" and "Alpha" are neighbours in any collation.
    const std::string rows = result.out;
    EXPECT_NE(rows.find("zeta\t2012-03-23 [ 1 ]\tNot found\n"), std::string::npos) << rows;
    EXPECT_NE(rows.find("Alpha\t2012-03-23 [ 3 ]\tOK\n"), std::string::npos) << rows;
#ifdef _WIN32
    // "alpha" names the same section as "Alpha" (the first of the name counts), and on
    // Windows, whose names of files ignore case, the same file too.
    EXPECT_NE(rows.find("alpha\t2012-03-23 [ 3 ]\tOK\n"), std::string::npos) << rows;
#else
    // "alpha" names the same section as "Alpha" (the first of the name counts), but its
    // file would be blocklists/alpha, which is not there.
    EXPECT_NE(rows.find("alpha\t2012-03-23 [ 3 ]\tUnused\n"), std::string::npos) << rows;
#endif
    EXPECT_NE(rows.find("beta\t16-- [ 6 ]\t\n"), std::string::npos) << rows;
    EXPECT_NE(rows.find("a/b\t-5-- [ 5 ]\tUnused\n"), std::string::npos) << rows;
    EXPECT_LT(rows.find("lpha\t"), rows.find("beta\t"));
    EXPECT_LT(rows.find("beta\t"), rows.find("zeta\t"));
    const std::string last = "Last update: 2012-03-23 at 14:05:09\nUpdate token: not verified\n";
    ASSERT_GE(rows.size(), last.size());
    EXPECT_EQ(rows.substr(rows.size() - last.size()), last);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 7);
}

TEST_F(StatusTest, WritesNothing) {
    const auto before = app_.list();
    const std::string settings = app_.read("settings.dat");
    auto result = runCli({"--dir=" + app_.folder().string(), "status"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(app_.list(), before);  // no temp, no new files
    EXPECT_EQ(app_.read("settings.dat"), settings);
}

TEST_F(StatusTest, EmptyFolderShowsNoRowsAndNotPerformed) {
    zr::test::TempAppFolder empty;
    auto result = runCli({"--dir", empty.path(), "status"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "Last update: not performed\nUpdate token: not verified\n");
}

TEST_F(StatusTest, MissingFolderOrUnreadableFileFailsWithAMessage) {
    auto missing = runCli({"--dir", app_.path() + "nowhere", "status"});
    EXPECT_EQ(missing.exitCode, 4);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("nowhere"), std::string::npos) << missing.err;

    app_.write("file", "x");
    auto notAFolder = runCli({"--dir", app_.path() + "file", "status"});
    EXPECT_EQ(notAFolder.exitCode, 4);

    zr::test::TempAppFolder broken;
    broken.makeFolder("versions.zusf");
    auto unreadable = runCli({"--dir", broken.path(), "status"});
    EXPECT_EQ(unreadable.exitCode, 4);
    EXPECT_EQ(unreadable.out, "");
    EXPECT_NE(unreadable.err.find(broken.path() + "versions.zusf"), std::string::npos)
        << unreadable.err;
}

TEST_F(StatusTest, TakesNoArguments) {
    auto result = runCli({"--dir", app_.path(), "status", "extra"});
    EXPECT_EQ(result.exitCode, 64);
    EXPECT_NE(result.err.find("--help"), std::string::npos);
}

}  // namespace
