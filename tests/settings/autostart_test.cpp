/*
 * Tests the Linux autostart entry: how Exec values are written, where the entry file lives, and
 * how open, write, exists and remove act on it. readExec undoes desktopExecValue in three passes:
 * string escapes, then quote splitting, then the %% field code. Every awkward path must therefore
 * come back as exactly one argument. The fixture tests work on the shared object returned by
 * xdgAutostart() inside the fixture's TempAppFolder, and entryText reads back whatever file
 * xdgAutostartFile names. On Windows the file compiles to a single skipped test.
 */
#include <gtest/gtest.h>

#ifdef _WIN32
TEST(XdgAutostartTest, OnlyOnLinux) {
    GTEST_SKIP() << "Linux only: the XDG autostart entry; the Run value of Windows has its own "
                    "tests (test_windows)";
}
#else
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/autostart.h"
#include "support/temp_app_folder.h"

namespace zr::platform {
namespace {

// How a desktop environment reads an Exec value: the string escapes of the file format
// first, then the quoting of arguments, then the field codes ("%%" is a literal "%").
std::vector<std::string> readExec(const std::string& value) {
    std::string unescaped;
    // First pass: a backslash before s, n, t or r becomes that character, and before anything else
    // stands for the next character, so two backslashes yield one; a lone backslash at the very
    // end is kept as is.
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            unescaped += next == 's'   ? ' '
                         : next == 'n' ? '\n'
                         : next == 't' ? '\t'
                         : next == 'r' ? '\r'
                                       : next;
        } else {
            unescaped += value[i];
        }
    }
    std::vector<std::string> args;
    std::string current;
    bool inArg = false;
    // Second pass splits on spaces outside quotes; inArg records that an argument has begun, so a
    // quoted "" still gives an empty argument while runs of spaces give none.
    for (std::size_t i = 0; i < unescaped.size(); ++i) {
        const char c = unescaped[i];
        if (c == '"') {
            inArg = true;
            for (++i; i < unescaped.size() && unescaped[i] != '"'; ++i) {
                if (unescaped[i] == '\\') {
                    // at() throws when a quote ends in a backslash, failing the test instead of
                    // reading past the end.
                    const char next = unescaped.at(i + 1);
                    EXPECT_TRUE(next == '"' || next == '`' || next == '$' || next == '\\')
                        << "a backslash escapes only \" ` $ \\ inside quotes";
                    ++i;
                }
                current += unescaped[i];
            }
            // On a closing quote the inner loop stops with i on it and the outer ++i steps past;
            // running off the end leaves i equal to the size.
            EXPECT_LT(i, unescaped.size()) << "unterminated quote";
        } else if (c == ' ') {
            if (inArg) args.push_back(current);
            current.clear();
            inArg = false;
        } else {
            inArg = true;
            current += c;
        }
    }
    if (inArg) args.push_back(current);
    // Third pass: each % must be followed by another, and the pair collapses to one; at() throws
    // on a trailing %.
    for (std::string& arg : args) {
        std::string out;
        for (std::size_t i = 0; i < arg.size(); ++i) {
            if (arg[i] == '%') {
                EXPECT_EQ(arg.at(i + 1), '%') << "a field code other than %% in " << value;
                ++i;
            }
            out += arg[i];
        }
        arg = out;
    }
    return args;
}

TEST(DesktopExecValue, EveryPathComesBackAsOneArgument) {
    const char* paths[] = {
        "/usr/bin/zodaraziz",
        "/opt/Zu Rodidaziz/zodaraziz",
        "/home/a \"quoted\" name/zodaraziz",
        "/tmp/$HOME/zodaraziz",
        "/tmp/100%/zodaraziz %f %u",
        "/tmp/back\\slash/zodaraziz",
        "/tmp/`id`/zodaraziz",
        "/tmp/it's; rm -rf ~ &/zodaraziz",
        "/tmp/tab\there/new\nline/zodaraziz",
        "/tmp/\\\\double/%%/\"\"/zodaraziz",
    };
    for (const char* path : paths) {
        const std::string value = desktopExecValue(path);
        // A raw newline would end the Exec line in the desktop file, so the value must carry it
        // escaped.
        EXPECT_EQ(value.find('\n'), std::string::npos) << value;
        EXPECT_EQ(readExec(value), std::vector<std::string>{path}) << value;
    }
    EXPECT_EQ(desktopExecValue("/a b/c"), "\"/a b/c\"");
    // One backslash is doubled by the quoting rule and each of those is doubled again by the
    // file-format escape, giving four.
    EXPECT_EQ(desktopExecValue("/a\\b"), "\"/a\\\\\\\\b\"");
    // The percent is doubled only as a field code; no quoting escape is needed.
    EXPECT_EQ(desktopExecValue("/50%"), "\"/50%%\"");
}

class XdgAutostartTest : public ::testing::Test {
  protected:
    // A missing file reads as an empty string, because the failed stream copies nothing.
    std::string entryText() const {
        std::ifstream in(xdgAutostartFile());
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    zr::test::TempAppFolder folder;  // private HOME and XDG_CONFIG_HOME
};

TEST_F(XdgAutostartTest, FolderFollowsTheEnvironment) {
    EXPECT_EQ(xdgAutostartFolder(), folder.configHome().string() + "/autostart");
    EXPECT_EQ(xdgAutostartFile(),
              folder.configHome().string() + "/autostart/zu-rodidaziz-uzovavu.desktop");
    // Unset, empty or relative: the default under HOME.
    for (const char* value : {"", "relative/config"}) {
        ::setenv("XDG_CONFIG_HOME", value, 1);
        // Both the empty string and a relative path are handled exactly as if the variable were
        // unset.
        EXPECT_EQ(xdgAutostartFolder(), folder.home().string() + "/.config/autostart") << value;
    }
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(xdgAutostartFolder(), folder.home().string() + "/.config/autostart");
}

TEST_F(XdgAutostartTest, OpenCreatesTheFolderAndWriteMakesAValidEntry) {
    ::setenv("XDG_CONFIG_HOME", (folder.root() / "fresh" / "config").c_str(), 1);
    Autostart& entry = xdgAutostart();
    EXPECT_FALSE(entry.exists());
    ASSERT_TRUE(entry.open());
    EXPECT_TRUE(std::filesystem::is_directory(xdgAutostartFolder()));
    EXPECT_FALSE(entry.exists());

    ASSERT_TRUE(entry.write("/opt/my apps/zodaraziz"));
    EXPECT_TRUE(entry.exists());
    EXPECT_EQ(entryText(),
              "[Desktop Entry]\nType=Application\nName=Zu Rodidaziz Uzovavu\n"
              "Exec=\"/opt/my apps/zodaraziz\"\nTerminal=false\n");
    // Nothing but the entry is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(xdgAutostartFolder()),
                            std::filesystem::directory_iterator()),
              1);
    entry.remove();
    EXPECT_FALSE(entry.exists());
    // The second call runs on a missing entry and must neither fail the test nor throw.
    entry.remove();  // a missing entry is no error
}

// Presence of anything at the entry path counts, even an empty file or a symlink to nothing; a
// check that follows links would report the latter as absent.
TEST_F(XdgAutostartTest, AnyFileCountsAsTheEntry) {
    std::filesystem::create_directories(xdgAutostartFolder());
    std::ofstream(xdgAutostartFile()) << "";
    EXPECT_TRUE(xdgAutostart().exists());
    std::filesystem::remove(xdgAutostartFile());
    std::filesystem::create_symlink("/nowhere", xdgAutostartFile());
    EXPECT_TRUE(xdgAutostart().exists());
}

TEST_F(XdgAutostartTest, FolderThatCannotBeMadeFails) {
    // A regular file where the autostart folder belongs makes the folder impossible to create.
    // Every call must then fail quietly, and remove must not throw.
    std::ofstream(folder.configHome() / "autostart") << "in the way";
    Autostart& entry = xdgAutostart();
    EXPECT_FALSE(entry.open());
    EXPECT_FALSE(entry.write("/usr/bin/zodaraziz"));
    EXPECT_FALSE(entry.exists());
    entry.remove();
}

}  // namespace
}  // namespace zr::platform
#endif
