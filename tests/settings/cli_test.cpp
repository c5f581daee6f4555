/*
 * Runs the command line program built at ZR_CLI_PATH as a child process against a temporary
 * application folder, and checks its select and settings commands, its help text and its exit
 * codes. cli puts the program path and "--dir" with the folder before the test's arguments, then
 * returns exit code, stdout and stderr. security reads a key of the [security] section back from
 * settings.dat. Each test seeds versions.zusf, settings.dat and blocklist files, runs commands in
 * order, and checks both the printed table and the files left behind. The TestAutostart member
 * watches any autostart entry the settings command makes. Without ZR_CLI_PATH defined the file
 * compiles to nothing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/context.h"
#include "data/inifile.h"
#include "settings_fixture.h"
#include "support/child_process.h"
#include "support/temp_app_folder.h"

#ifdef ZR_CLI_PATH

namespace zr::settings::test {
namespace {

struct CliRun {
    // Stays -1 until a run fills it.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The command line program, run on the temporary application folder with the test's
// private HOME and XDG_CONFIG_HOME.
class CliTest : public ::testing::Test {
  protected:
    CliRun cli(const std::vector<std::string>& args) const {
        // Passing the folder after --dir makes every command act on this test's folder.
        std::vector<std::string> argv = {ZR_CLI_PATH, "--dir", folder.path()};
        argv.insert(argv.end(), args.begin(), args.end());
        const zr::test::ChildResult result = zr::test::runChild(argv);
        return CliRun{result.exitCode(), result.out, result.err};
    }
    std::string security(const std::string& key) const {
        // The "missing" default tells an absent key apart from a stored "0".
        return data::IniFile(folder.file("settings.dat").string())
            .readString("security", key, "missing");
    }

    zr::test::TempAppFolder folder;
    // Declared after folder, so folder is already built when this is constructed from it.
    TestAutostart autostart{folder};
};

TEST_F(CliTest, SelectStoresEveryListedBlocklistAsOkDoes) {
    // "a/b" is a manifest name with a slash, and its file sits inside a subfolder "a".
    folder.write("versions.zusf", "[beta]\r\nversion=1\r\n[Alpha]\r\n[a/b]\r\n");
    folder.write("settings.dat", "[security]\r\nretired=1\r\n");
    folder.write("blocklists/beta", "b");
    folder.write("blocklists/Alpha", "a");
    folder.write("blocklists/a/b", "not a blocklist file");

    // "alpha" selects "Alpha", so names match without regard to case. The table is sorted ignoring
    // case: "a/b" precedes "Alpha" because '/' sorts before 'l', while a case-sensitive order
    // would put "Alpha" first.
    const CliRun run = cli({"select", "alpha"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "a/b\t0\nAlpha\t1\nbeta\t0\n");
    EXPECT_EQ(security("Alpha"), "1");
    EXPECT_EQ(security("beta"), "0");
    EXPECT_EQ(security("a/b"), "0");
    // retired is not in the manifest, so its key is left alone.
    EXPECT_EQ(security("retired"), "1");
    // beta's unselected file is deleted. The file under a/b is kept because that name is not a
    // plain file name, so the subfolder "a" remains.
    EXPECT_EQ(folder.list("blocklists"), (std::vector<std::string>{"Alpha", "a"}));
    EXPECT_TRUE(folder.exists("blocklists/a/b"));

    EXPECT_EQ(cli({"select", "--all"}).out, "a/b\t1\nAlpha\t1\nbeta\t1\n");
    EXPECT_EQ(security("beta"), "1");
    EXPECT_EQ(cli({"select", "--none"}).out, "a/b\t0\nAlpha\t0\nbeta\t0\n");
    // --none deletes Alpha's file as well, leaving only the subfolder.
    EXPECT_EQ(folder.list("blocklists"), std::vector<std::string>{"a"});
}

TEST_F(CliTest, SelectRefusesUnknownNamesAndWritesNothing) {
    folder.write("versions.zusf", "[alpha]\r\n[beta]\r\n");
    folder.write("blocklists/beta", "b");
    struct Case {
        std::vector<std::string> args;
        const char* message;
        int status;  // 4: the files do not allow it; 64: wrong use
    };
    const Case cases[] = {
        {{"select", "alpha", "gamma"}, "\"gamma\" is not a blocklist of the local manifest", 4},
        {{"select"}, "select needs", 64},
        {{"select", "--all", "alpha"}, "--all takes no names", 64},
        {{"select", "alpha", "--none"}, "cannot be combined", 64},
    };
    for (const Case& c : cases) {
        const CliRun run = cli(c.args);
        EXPECT_EQ(run.exitCode, c.status) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    // No refused case created settings.dat or deleted beta's file, so a refused command touches
    // nothing.
    EXPECT_FALSE(folder.exists("settings.dat"));
    EXPECT_TRUE(folder.exists("blocklists/beta"));

    // With no manifest, even --none, which names nothing, fails with status 4.
    std::filesystem::remove(folder.file("versions.zusf"));
    const CliRun none = cli({"select", "--none"});
    EXPECT_EQ(none.exitCode, 4);
    EXPECT_NE(none.err.find("no local manifest"), std::string::npos) << none.err;
}

TEST_F(CliTest, SettingsPrintsWhatTheLoadWouldShowWithoutWriting) {
    // interval=-3 shows as automatic=0, and later interval=12 shows as automatic=1.
    folder.write("settings.dat", "[general]\r\nnotifications=0\r\n[security]\r\ninterval=-3\r\n");
    const std::string before = folder.read("settings.dat");
    const CliRun run = cli({"settings"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "autostart=0\nclosetotray=1\nnotifications=0\nautomatic=0\n");
    EXPECT_EQ(folder.read("settings.dat"), before);
    // Printing alone must not create the autostart key or folder.
    EXPECT_FALSE(autostart.placeMade());
}

TEST_F(CliTest, SettingsChangeThroughTheWriteThroughRules) {
    folder.write("settings.dat", "[security]\r\ninterval=12\r\n");
    CliRun run = cli({"settings", "closetotray=0", "notifications=1", "autostart=1"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "autostart=1\nclosetotray=0\nnotifications=1\nautomatic=1\n");
    // Only the box that changed wrote; interval 12 stays.
    EXPECT_EQ(folder.read("settings.dat"),
              "[security]\r\ninterval=12\r\n[general]\r\nclosetotray=0\r\n");
    // The entry starts the tray program beside the command line, never the command line.
    const std::string cliFolder = std::filesystem::path(ZR_CLI_PATH).parent_path().string();
    const std::string text = autostart.text();
    // The expected target is app::kProgramFileName in the command line program's own folder.
    EXPECT_TRUE(autostart.starts(cliFolder + "/" + app::kProgramFileName)) << text;
#ifndef _WIN32
    EXPECT_NE(text.find("\nName=Zu Rodidaziz Uzovavu\n"), std::string::npos) << text;
#endif

    run = cli({"settings", "automatic=0", "autostart=0"});
    EXPECT_EQ(run.out, "autostart=0\nclosetotray=0\nnotifications=1\nautomatic=0\n");
    // Turning automatic off stores interval 0, and turning it back on stores 5, not the earlier
    // 12.
    EXPECT_EQ(security("interval"), "0");
    EXPECT_FALSE(autostart.entryExists());
    run = cli({"settings", "automatic=1"});
    EXPECT_EQ(security("interval"), "5");
}

TEST_F(CliTest, SettingsRefuseUnknownNamesAndValuesAndWriteNothing) {
    // The cases are an unknown name, a value other than 0 or 1, a missing "=" and an empty value.
    // Each must exit 64 even when a valid change comes before it in the same command.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"settings", "closetotray=0", "bogus=1"},
             {"settings", "closetotray=2"},
             {"settings", "autostart"},
             {"settings", "notifications=", "closetotray=0"},
         }) {
        const CliRun run = cli(args);
        EXPECT_EQ(run.exitCode, 64) << args.back();
        EXPECT_FALSE(run.err.empty());
    }
    EXPECT_FALSE(folder.exists("settings.dat"));
    EXPECT_FALSE(autostart.placeMade());
}

TEST_F(CliTest, HelpDocumentsBothCommands) {
    const CliRun run = cli({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    // "settings\n" checks that the bare form of the command ends its own line in the help.
    for (const char* text :
         {"select NAME...", "select --all", "select --none", "settings\n", "settings NAME=0|1",
          "autostart", "closetotray", "notifications", "automatic"}) {
        EXPECT_NE(run.out.find(text), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace zr::settings::test

#endif
