// zodaraziz-cli select: manifest sections named like the settings of section security,
// and a selection of many blocklists stored in one write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_run.h"
#include "data/ini_cache.h"
#include "support/temp_app_folder.h"

namespace {

using zr::test::runCli;

class SelectTest : public ::testing::Test {
  protected:
    zr::test::CliResult select(std::vector<std::string> args) {
        args.insert(args.begin(), {"--dir", app_.path(), "select"});
        return runCli(args);
    }
    zr::test::TempAppFolder app_;
};

const std::string kSettings = "[security]\r\ninterval=5\r\nlast update=2012-03-23 at 14:05:09\r\n";

TEST_F(SelectTest, SectionsNamedLikeSettingsAreNeitherListedNorWritten) {
    app_.write("versions.zusf", "[INTERVAL]\r\nversion=1\r\n[alpha]\r\n[Last Update]\r\n");
    app_.write("settings.dat", kSettings);
    app_.write("blocklists/interval", "not a blocklist of ours");

    for (const char* which : {"--all", "--none"}) {
        const auto result = select({which});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, std::string("alpha\t") + (which[2] == 'a' ? "1" : "0") + "\n");
        EXPECT_EQ(app_.read("settings.dat"),
                  kSettings + "alpha=" + (which[2] == 'a' ? "1" : "0") + "\r\n");
    }
    EXPECT_EQ(app_.read("blocklists/interval"), "not a blocklist of ours");

    for (const char* name : {"interval", "Last update"}) {
        const auto result = select({"alpha", name});
        EXPECT_EQ(result.exitCode, 4);  // like any name the manifest does not offer
        EXPECT_NE(result.err.find(std::string("\"") + name +
                                  "\" is a setting of settings.dat, not a blocklist"),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(app_.read("settings.dat"), kSettings + "alpha=0\r\n");
}

// One read, rewrite and flush of settings.dat for the whole selection, not one per
// blocklist; the file is the one that writing row after row gives.
TEST_F(SelectTest, ManyBlocklistsAreStoredInOneWrite) {
    std::string manifest;
    std::string expected = kSettings;
    std::string printed;
    std::vector<std::string> names;
    for (int i = 0; i < 400; ++i) names.push_back("list" + std::to_string(1000 + i));
    for (const std::string& name : names) {
        manifest += "[" + name + "]\r\nversion=1\r\n";
        expected += name + "=1\r\n";
        printed += name + "\t1\n";
    }
    app_.write("versions.zusf", manifest);
    app_.write("settings.dat", kSettings);

    const auto before = zr::data::ini::cacheCounters();
    const auto result = select({"--all"});
    const auto after = zr::data::ini::cacheCounters();

    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, printed);
    EXPECT_EQ(app_.read("settings.dat"), expected);
    EXPECT_LT(after.reads - before.reads, 10u);
}

}  // namespace
