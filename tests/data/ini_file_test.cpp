// The settings-style file engine beyond the observed cases: value encodings, writes the
// system refuses, what a write keeps, encodings of the file, and bad input.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data/inifile.h"
#include "data/integer_text.h"
#include "platform/error.h"
#include "support/temp_app_folder.h"

namespace {

using zr::data::IniFile;

// Decimal accepts a sign and leading zeros within the int32 range. Hex takes a '$', '0x' or '0X'
// prefix with no sign, up to 7FFFFFFF, and leading zeros do not count toward the width, so
// 0x0000000000000001 is 1. Blanks, fractions, exponents, trailing text and empty text give
// nullopt.
TEST(IntegerText, ParsesDecimalHexAndRejectsEverythingElse) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    };
    const Case cases[] = {
        {"0", 0},
        {"5", 5},
        {"-5", -5},
        {"+7", 7},
        {"007", 7},
        {"201203231", 201203231},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"$10", 16},
        {"$7FFFFFFF", 2147483647},
        {"$7fffffff", 2147483647},
        {"$80000000", std::nullopt},  // beyond the signed range
        {"$FFFFFFFF", std::nullopt},
        {"0x10", 16},
        {"0X1f", 31},
        {"0x0000000000000001", 1},
        {"0x", std::nullopt},  // the prefix needs at least one more character
        {"$", std::nullopt},
        {"0xG", std::nullopt},
        {"-$10", std::nullopt},
        {"-0x10", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"abc", std::nullopt},
        {"12abc", std::nullopt},
        {"1 2", std::nullopt},
        {" 1", std::nullopt},
        {"1.5", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zr::data::parseInteger(c.text), c.value) << '"' << c.text << '"';
    }
}

// Fixture: path() gives the full path of a name in a fresh TempAppFolder, with settings.dat as the
// default name.
class IniFileTest : public ::testing::Test {
  protected:
    std::string path(const std::string& name = "settings.dat") const {
        return app_.file(name).string();
    }
    zr::test::TempAppFolder app_;
};

// readInteger trims blanks (" 12 " gives 12), reads $1F as 31 and drops the quotes around "42". A
// word, a value beyond int32 such as 4294967296, or an empty value gives the default. readBool
// treats 0 as false and any other integer, 7 or -1, as true. Text such as "yes" gives the default.
TEST_F(IniFileTest, IntegersAndBooleansReadAsStoredWithDefaultsOtherwise) {
    app_.write("settings.dat",
               "[security]\r\ninterval= 12 \r\nhex=$1F\r\nquoted=\"42\"\r\nword=five\r\n"
               "big=4294967296\r\nempty=\r\n[general]\r\nclosetotray=0\r\nnotifications=7\r\n"
               "odd=-1\r\ntext=yes\r\n");
    IniFile file(path());
    EXPECT_EQ(file.readInteger("security", "interval", 5), 12);
    EXPECT_EQ(file.readInteger("SECURITY", "HEX", 5), 31);
    EXPECT_EQ(file.readInteger("security", "quoted", 5), 42);
    EXPECT_EQ(file.readInteger("security", "word", 5), 5);
    EXPECT_EQ(file.readInteger("security", "big", 5), 5);
    EXPECT_EQ(file.readInteger("security", "empty", 5), 5);
    EXPECT_EQ(file.readInteger("security", "missing", -3), -3);
    EXPECT_FALSE(file.readBool("general", "closetotray", true));
    EXPECT_TRUE(file.readBool("general", "notifications", false));
    EXPECT_TRUE(file.readBool("general", "odd", false));
    EXPECT_TRUE(file.readBool("general", "text", true));  // not a number: the default
    EXPECT_FALSE(file.readBool("general", "text", false));
    EXPECT_TRUE(file.readBool("general", "missing", true));
}

// A new file gets CRLF line ends and sections in the order they are first written. INT32_MIN is
// written in full and reads back.
TEST_F(IniFileTest, WritesIntegersInDecimalAndBooleansAsOneOrZero) {
    IniFile file(path());
    file.writeInteger("security", "interval", -5);
    file.writeBool("general", "closetotray", true);
    file.writeBool("general", "notifications", false);
    file.writeInteger("security", "max", INT32_MIN);
    EXPECT_EQ(app_.read("settings.dat"),
              "[security]\r\ninterval=-5\r\nmax=-2147483648\r\n"
              "[general]\r\nclosetotray=1\r\nnotifications=0\r\n");
    EXPECT_EQ(file.readInteger("security", "max", 0), INT32_MIN);
}

// Reading a missing file gives defaults and empty lists. checkReadable does not count the missing
// file as an error, and nothing creates the file.
TEST_F(IniFileTest, MissingFileReadsDefaultsAndIsNotCreatedByReading) {
    IniFile file(path());
    EXPECT_FALSE(file.exists());
    EXPECT_EQ(file.readString("security", "last update", "not performed"), "not performed");
    EXPECT_TRUE(file.sections().empty());
    EXPECT_TRUE(file.keys("security").empty());
    EXPECT_FALSE(file.valueExists("security", "interval"));
    EXPECT_NO_THROW(file.checkReadable());
    EXPECT_FALSE(app_.exists("settings.dat"));
}

// An empty value still exists, and section and key names match without case.
TEST_F(IniFileTest, ValueExistsEvenWhenEmpty) {
    app_.write("settings.dat", "[s]\nempty=\n");
    IniFile file(path());
    EXPECT_TRUE(file.valueExists("S", "EMPTY"));
    EXPECT_FALSE(file.valueExists("s", "other"));
    EXPECT_FALSE(file.valueExists("t", "empty"));
}

// For a missing folder the message is exactly "Unable to write to " plus the full path, with
// nothing after it. A folder in the file's place and a file in the parent's place also throw.
TEST_F(IniFileTest, RefusedWritesRaiseTheMessageWithTheFullPath) {
    IniFile missingFolder(path("no-such-folder/settings.dat"));
    try {
        missingFolder.writeString("s", "k", "v");
        FAIL() << "no error";
    } catch (const zr::Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Unable to write to " + path("no-such-folder/settings.dat"));
    }

    app_.makeFolder("folder.dat");
    EXPECT_THROW(IniFile(path("folder.dat")).writeString("s", "k", "v"), zr::Error);

    app_.write("plain", "x");
    EXPECT_THROW(IniFile(path("plain/settings.dat")).writeString("s", "k", "v"), zr::Error);
}

TEST_F(IniFileTest, ReadOnlyFileOrFolderRefusesWritesAndKeepsTheFile) {
#ifdef _WIN32
    // The read-only attribute of the file; a folder's binds nothing on Windows.
    namespace fs = std::filesystem;
    app_.write("settings.dat", "[s]\r\nk=old\r\n");
    fs::permissions(app_.file("settings.dat"), fs::perms::all & ~fs::perms::owner_write &
                                                   ~fs::perms::group_write &
                                                   ~fs::perms::others_write);
    EXPECT_THROW(IniFile(path()).writeString("s", "k", "new"), zr::Error);
    EXPECT_EQ(app_.read("settings.dat"), "[s]\r\nk=old\r\n");
    fs::permissions(app_.file("settings.dat"), fs::perms::owner_write, fs::perm_options::add);
#else
    // The superuser passes permission bits, so the refusal could not be seen.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    app_.write("settings.dat", "[s]\r\nk=old\r\n");
    ::chmod(path().c_str(), 0444);
    EXPECT_THROW(IniFile(path()).writeString("s", "k", "new"), zr::Error);
    EXPECT_EQ(app_.read("settings.dat"), "[s]\r\nk=old\r\n");

    ::chmod(path().c_str(), 0644);
    ::chmod(app_.folder().c_str(), 0555);
    // Here the file itself is writable and only its folder is read-only. The write must still
    // throw, and the file must keep its content.
    EXPECT_THROW(IniFile(path()).writeString("s", "k", "new"), zr::Error);
    ::chmod(app_.folder().c_str(), 0755);
    EXPECT_EQ(app_.read("settings.dat"), "[s]\r\nk=old\r\n");
#endif
}

// A folder named settings.dat cannot be read. Reads give the default, while checkReadable throws a
// message that starts "Unable to read <path>: ", followed by the reason.
TEST_F(IniFileTest, UnreadableFileReadsDefaultsButIsReportedAndNeverOverwritten) {
    app_.makeFolder("settings.dat");  // a folder cannot be read as a file, even by root
    IniFile file(path());
    EXPECT_EQ(file.readString("s", "k", "def"), "def");
    try {
        file.checkReadable();
        FAIL() << "no error";
    } catch (const zr::Error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Unable to read " + path() + ": ", 0), 0u)
            << e.what();
    }
}

TEST_F(IniFileTest, WriteKeepsPermissionsAndWritesThroughALink) {
#ifdef _WIN32
    GTEST_SKIP() << "Linux only: permission bits, and links that any user may make";
#else
    app_.write("real.dat", "[s]\nk=1\n");
    ::chmod(path("real.dat").c_str(), 0640);
    // The link target is relative and resolves inside the link's own folder.
    ASSERT_EQ(::symlink("real.dat", path("link.dat").c_str()), 0);
    IniFile(path("link.dat")).writeString("s", "k", "2");
    struct stat st {};
    // After the write, link.dat must still be a link, the data must be in real.dat, and real.dat
    // must keep mode 0640.
    ASSERT_EQ(::lstat(path("link.dat").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(app_.read("real.dat"), "[s]\nk=2\n");
    ASSERT_EQ(::stat(path("real.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // No temporary file is left behind.
    EXPECT_EQ(app_.list(), (std::vector<std::string>{"link.dat", "real.dat"}));
#endif
}

// Each refused write must throw zr::Error and leave the file's bytes unchanged. The forms refused
// are: a key with '=', a key or key-plus-value that would read as a header, CR, LF or NUL in a
// value, a line break in a key or a section, and a key at the file's start that begins with the
// UTF-8 mark.
TEST_F(IniFileTest, RefusesKeysAndValuesThatWouldNotReadBack) {
    app_.write("settings.dat", "[s]\r\nk=v\r\n");
    IniFile file(path());
    const struct {
        const char* section;
        const char* key;
        std::string value;
    } refused[] = {
        {"s", "a=b", "1"},         // would read as key "a"
        {"s", "[x]", "1"},         // would read as a section header
        {"s", "[x", "y]"},         // the same, with the value's help
        {"s", "k", "two\nlines"},  // would split the line
        {"s", "k", "cr\ronly"},     {"s", "k", std::string("nul\0byte", 8)},
        {"s", "new\nkey", "1"},     {"two\nlines", "k", "1"},
        {"", "\xEF\xBB\xBFk", "1"},  // at the file's start: read as its UTF-8 mark
    };
    for (const auto& r : refused) {
        EXPECT_THROW(file.writeString(r.section, r.key, r.value), zr::Error) << r.key;
    }
    EXPECT_EQ(app_.read("settings.dat"), "[s]\r\nk=v\r\n");
    // What can be stored is: '=' in values, ']' in section names, ';' and '#' in keys.
    file.writeString("s", "k", "a=b");
    file.writeString("x]y", ";c", "1");
    file.writeString("s", "#h", "[x]");
    EXPECT_EQ(file.readString("s", "k", ""), "a=b");
    EXPECT_EQ(file.readString("x]y", ";c", ""), "1");
    EXPECT_EQ(file.readString("s", "#h", ""), "[x]");
}

TEST_F(IniFileTest, NewKeyGoesAfterTheLastEntryBeforeCommentsLeadingToTheNextSection) {
    app_.write("settings.dat", "[a]\nx=1\n; about b\n\n[b]\ny=2\n");
    // z goes right after x=1, ahead of the comment and blank line that lead into [b].
    IniFile(path()).writeString("a", "z", "3");
    EXPECT_EQ(app_.read("settings.dat"), "[a]\nx=1\nz=3\n; about b\n\n[b]\ny=2\n");
}

TEST_F(IniFileTest, LineEndsOfNewLinesFollowTheFile) {
    struct Case {
        std::string before;
        std::string after;
    };
    // New lines copy the file's own line end: LF, CR or CRLF. An unended last line gets that line
    // end first. With no line end to follow, CRLF is used. A new section goes ahead of a trailing
    // 0x1A byte.
    const Case cases[] = {
        {"[s]\nk=1", "[s]\nk=1\nn=v\n"},          // LF, no final line end
        {"[s]\rk=1\r", "[s]\rk=1\rn=v\r"},        // CR only
        {"[s]\r\nk=1", "[s]\r\nk=1\r\nn=v\r\n"},  // CRLF, no final line end
        {"[s]", "[s]\r\nn=v\r\n"},                // nothing to follow: CRLF
        {"", "[s]\r\nn=v\r\n"},
        {"[t]\nk=1", "[t]\nk=1\n[s]\nn=v\n"},  // a new section after an unended line
        {"[t]\r\nk=1\r\n\x1a", "[t]\r\nk=1\r\n[s]\r\nn=v\r\n\x1a"},  // before an end-of-file byte
    };
    for (const Case& c : cases) {
        app_.write("settings.dat", c.before);
        IniFile(path()).writeString("s", "n", "v");
        EXPECT_EQ(app_.read("settings.dat"), c.after);
    }
}

// Both "" and "  " name the area before the first header. Keys written there go at the file's
// start, and sections() does not list that area.
TEST_F(IniFileTest, KeysBeforeAnySectionBelongToTheUnnamedSection) {
    app_.write("settings.dat", "[s]\r\nk=v\r\n");
    IniFile file(path());
    file.writeString("", "top", "1");
    EXPECT_EQ(app_.read("settings.dat"), "top=1\r\n[s]\r\nk=v\r\n");
    file.writeString("  ", "top2", "2");
    EXPECT_EQ(app_.read("settings.dat"), "top=1\r\ntop2=2\r\n[s]\r\nk=v\r\n");
    EXPECT_EQ(file.readString("", "top2", ""), "2");
    EXPECT_EQ(file.sections(), std::vector<std::string>{"s"});
}

// The mark stays at byte 0, and the new top key goes right after it.
TEST_F(IniFileTest, Utf8ByteOrderMarkIsKeptAndDoesNotHideTheFirstHeader) {
    app_.write("settings.dat", "\xEF\xBB\xBF[s]\r\nk=v\r\n");
    IniFile file(path());
    EXPECT_EQ(file.sections(), std::vector<std::string>{"s"});
    EXPECT_EQ(file.readString("s", "k", ""), "v");
    file.writeString("", "top", "1");
    EXPECT_EQ(app_.read("settings.dat"), "\xEF\xBB\xBFtop=1\r\n[s]\r\nk=v\r\n");
}

// The file is read as UTF-16LE and its names and values come out as UTF-8. The write appends the
// new line in UTF-16LE and keeps every earlier byte, the line with the lone surrogate included.
TEST_F(IniFileTest, Utf16FileIsReadAndWrittenInUtf16) {
    // "[Ärger]\r\nk=😀\r\n" in UTF-16LE with its byte order mark, and a lone surrogate.
    const std::string utf16 = std::string("\xFF\xFE[\0\xC4\0r\0g\0e\0r\0]\0\r\0\n\0k\0=\0", 24) +
                              std::string("\x3D\xD8\x00\xDE\r\0\n\0", 8) +
                              std::string("x\0=\0\x00\xD8\r\0\n\0", 10);
    app_.write("settings.dat", utf16);
    IniFile file(path());
    EXPECT_EQ(file.sections(), std::vector<std::string>{"\xC3\x84rger"});
    EXPECT_EQ(file.readString("\xC3\x84rger", "k", ""), "\xF0\x9F\x98\x80");
    file.writeString("\xC3\x84rger", "n", "\xC3\xA9");
    EXPECT_EQ(app_.read("settings.dat"), utf16 + std::string("n\0=\0\xE9\0\r\0\n\0", 10));
}

TEST_F(IniFileTest, SeesEveryWriteOfAnotherProgramAtOnce) {
    app_.write("settings.dat", "[s]\nk=1\n");
    IniFile file(path());
    ASSERT_EQ(file.readString("s", "k", ""), "1");
    // Same size, same file, within the same tick of the file clock: only the content
    // tells the difference.
#ifdef _WIN32
    {
        std::fstream out(app_.file("settings.dat"),
                         std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(out.is_open());
        // "[s]\nk=" is six bytes, so the write at offset 6 turns the value 1 into 2 and leaves the
        // size unchanged.
        out.seekp(6);
        out.write("2", 1);
    }
    EXPECT_EQ(file.readString("s", "k", ""), "2");
    app_.write("other.dat", "[s]\nk=3\n");
    std::filesystem::rename(app_.file("other.dat"), app_.file("settings.dat"));
    EXPECT_EQ(file.readString("s", "k", ""), "3");
    ASSERT_TRUE(std::filesystem::remove(app_.file("settings.dat")));
#else
    int fd = ::open(path().c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // This is the same overwrite at offset 6 as above, so the file keeps its size.
    ASSERT_EQ(::pwrite(fd, "2", 1, 6), 1);
    ::close(fd);
    EXPECT_EQ(file.readString("s", "k", ""), "2");
    // Replaced by another file.
    app_.write("other.dat", "[s]\nk=3\n");
    ASSERT_EQ(::rename(path("other.dat").c_str(), path().c_str()), 0);
    EXPECT_EQ(file.readString("s", "k", ""), "3");
    // Removed.
    ASSERT_EQ(::unlink(path().c_str()), 0);
#endif
    // After the file is removed, the read must give the default, not a value remembered from
    // before.
    EXPECT_EQ(file.readString("s", "k", "gone"), "gone");
}

// Two threads each write 50 keys to one IniFile while the main thread keeps reading. All 100 keys
// must be there at the end, so a write working from an out-of-date copy of the file would fail the
// test by dropping the other thread's keys.
TEST_F(IniFileTest, WritesFromTwoThreadsAreBothKept) {
    IniFile file(path());
    auto writer = [&](const std::string& prefix) {
        for (int i = 0; i < 50; ++i) file.writeInteger("s", prefix + std::to_string(i), i);
    };
    std::thread a(writer, "a");
    std::thread b(writer, "b");
    for (int i = 0; i < 200; ++i) (void)file.readInteger("s", "a1", 0);
    a.join();
    b.join();
    EXPECT_EQ(file.keys("s").size(), 100u);
    EXPECT_EQ(file.readInteger("s", "b49", 0), 49);
}

}  // namespace
