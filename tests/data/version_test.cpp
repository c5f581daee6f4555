/*
 * Tests GetFileVersionString, which finds a version record in a file and returns its four version
 * numbers as dotted text, or empty text when there is no intact record. The record helper builds a
 * 40-byte record: a marker, a header, the four version numbers, four more numbers, a byte sum,
 * padding, and optionally one flipped bit. The cases cover the running executable looked up by
 * bare name while the current directory holds a decoy, and where the record sits in the Linux
 * executable. They also cover files that are missing or have no record, and records that cross the
 * 16 KiB and 1 MiB read boundaries.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "data/paths.h"
#include "data/version.h"
#include "support/temp_app_folder.h"

namespace {

using zr::data::GetFileVersionString;

// A record as the build embeds it, for the numbers given.
std::string record(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d,
                   int damage = -1) {
    // Layout, 40 bytes in all: 12 marker bytes, then fourteen little-endian 16-bit fields; the
    // second field holds 40, equal to that total, and the version numbers start at byte 16.
    std::string r = "ZRVERSION";
    r += "REC";
    auto put16 = [&r](std::uint32_t v) {
        r += static_cast<char>(v & 0xFF);
        r += static_cast<char>((v >> 8) & 0xFF);
    };
    put16(1);
    put16(40);
    for (std::uint16_t v : {a, b, c, d}) put16(v);
    for (std::uint16_t v : {1, 0, 0, 0}) put16(v);
    std::uint32_t sum = 0;
    // The sum covers bytes 0 to 31, everything put so far, and is stored low half first at byte
    // 32.
    for (char ch : r) sum += static_cast<unsigned char>(ch);
    put16(sum & 0xFFFF);
    put16(sum >> 16);
    put16(0);
    put16(0);
    // The bit is flipped after the sum is taken, so the stored sum no longer matches: 33 hits the
    // second byte of the stored sum, 17 the first version number's high byte, and 20 the third
    // number's low byte.
    if (damage >= 0) r[static_cast<std::size_t>(damage)] ^= 0x01;
    return r;
}

// Changes the process-wide current directory for one scope and restores it in the destructor, so
// later tests see the old directory.
class CurrentDirectory {
  public:
    explicit CurrentDirectory(const std::filesystem::path& path)
        : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~CurrentDirectory() {
        // The error_code overload keeps a failed restore from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::current_path(old_, ignored);
    }

  private:
    std::filesystem::path old_;
};

TEST(Version, OwnExecutableByBareNameWhateverTheCurrentDirectory) {
    zr::test::TempAppFolder app;
#ifdef _WIN32
    const std::string self = "test_data.exe";
#else
    const std::string self = "test_data";
#endif
    app.write(self, record(9, 9, 9, 9));  // a decoy in the current directory
    CurrentDirectory cd(app.folder());
    // Both the bare name and the full path must yield the executable's own record, not the decoy's
    // 9.9.9.9.
    EXPECT_EQ(GetFileVersionString(self), "1.1.0.0");
    EXPECT_EQ(GetFileVersionString(zr::data::executablePath()), "1.1.0.0");
}

#ifndef _WIN32
// The build puts the record in a note at the start of the executable, so that start-up
// reads a few kilobytes of the program's file, not half of it.
TEST(Version, TheExecutablesRecordIsInItsFirstBlock) {
    std::ifstream in(zr::data::executablePath(), std::ios::binary);
    std::string first(16 << 10, '\0');
    in.read(first.data(), static_cast<std::streamsize>(first.size()));
    // The first 16 bytes are the marker and the two header fields, which are the same whatever the
    // version numbers.
    const std::size_t at = first.find(record(1, 1, 0, 0).substr(0, 16));
    ASSERT_NE(at, std::string::npos);
    // All 40 bytes of the record must lie inside the 16 KiB read.
    EXPECT_LE(at + 40, first.size());
}

#else
TEST(Version, TheExecutablesRecordIsInItsFirstBlock) {
    GTEST_SKIP() << "Linux only: Windows executables carry a version resource instead";
}
#endif

TEST(Version, FileWithoutRecordOrMissingGivesEmptyText) {
    // The library holds the code that searches for the record, and no record.
    EXPECT_EQ(GetFileVersionString(ZR_TEST_FILE_WITHOUT_RECORD), "");
    EXPECT_EQ(GetFileVersionString("no-such-program-anywhere"), "");
    EXPECT_EQ(GetFileVersionString(""), "");
    // A device with no content and a directory also give empty text.
    EXPECT_EQ(GetFileVersionString("/dev/null"), "");
    EXPECT_EQ(GetFileVersionString("/"), "");
}

TEST(Version, ReadsTheFirstIntactRecordAnywhereInAFile) {
#ifdef _WIN32
    GTEST_SKIP() << "Linux only: Windows reads the version resource through the system";
#endif
    zr::test::TempAppFolder app;
    const std::string garbage(1000, '\x5A');
    const struct {
        const char* name;
        std::string bytes;
        const char* version;
    } cases[] = {
        {"plain", record(2, 10, 300, 65535), "2.10.300.65535"},
        {"inside", garbage + record(1, 2, 3, 4) + garbage, "1.2.3.4"},
        // Across the boundaries of the blocks the file is read in (16 KiB, then 1 MiB).
        {"first boundary", std::string((16 << 10) - 17, 'x') + record(5, 6, 7, 8), "5.6.7.8"},
        {"second boundary", std::string((16 << 10) + (1 << 20) - 17, 'x') + record(5, 6, 7, 9),
         "5.6.7.9"},
        {"damaged check", garbage + record(1, 2, 3, 4, 33), ""},
        {"damaged number", garbage + record(1, 2, 3, 4, 17), ""},
        {"damaged then intact", record(1, 2, 3, 4, 20) + record(4, 3, 2, 1), "4.3.2.1"},
        {"cut short", garbage + record(1, 2, 3, 4).substr(0, 39), ""},
        {"marker only", garbage + record(1, 1, 0, 0).substr(0, 12), ""},
        {"empty", "", ""},
    };
    // Every case overwrites the same file, and the case name labels a failure; in the first
    // boundary case, 17 bytes of the record fall before byte 16384 and 23 after it.
    for (const auto& c : cases) {
        app.write("file", c.bytes);
        EXPECT_EQ(GetFileVersionString(app.file("file").string()), c.version) << c.name;
    }
}

}  // namespace
