// An unchanged file is not parsed again; a file whose last change is not yet behind the
// file clock's current tick is read again on every operation until it is.
#include <gtest/gtest.h>

#include <string>

#include "data/ini_cache.h"
#include "data/inifile.h"
#include "platform/files.h"
#include "support/temp_app_folder.h"

namespace {

using zr::data::IniFile;
namespace ini = zr::data::ini;

// The change time in nanoseconds from statFile's stamp. Used as a clock value, it makes the file
// look as if it changed in the current tick.
std::int64_t changeTimeNs(const std::string& path) {
    return zr::platform::statFile(path).stamp.changedNs;
}

// The file has 100 sections, list0 to list99, each with version=i, so lookUpAll sums 0 to 99,
// which is 4950.
class IniCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string text;
        for (int i = 0; i < 100; ++i) {
            text += "[list" + std::to_string(i) + "]\r\nversion=" + std::to_string(i) + "\r\n";
        }
        app_.write("versions.zusf", text);
        path_ = app_.file("versions.zusf").string();
    }
    // Drops the clock override so later tests use the real file clock.
    void TearDown() override { ini::setFileClockForTesting(nullptr); }

    int lookUpAll() const {
        // A new IniFile on each call: the counts in the tests show that the cache is kept across
        // IniFile objects for the same path.
        IniFile manifest(path_);
        int sum = 0;
        for (int i = 0; i < 100; ++i) {
            sum += manifest.readInteger("list" + std::to_string(i), "version", 0);
        }
        return sum;
    }

    zr::test::TempAppFolder app_;
    std::string path_;
};

TEST_F(IniCacheTest, SettledFileIsReadOnceAndParsedOnce) {
    // A clock far past any change time makes the file count as settled.
    ini::setFileClockForTesting([] { return INT64_MAX / 2; });
    const ini::CacheCounters before = ini::cacheCounters();
    EXPECT_EQ(lookUpAll(), 4950);
    EXPECT_EQ(lookUpAll(), 4950);
    const ini::CacheCounters after = ini::cacheCounters();
    // Two calls of 100 lookups each make 200 operations, each with one stat. The content is read
    // and parsed only once in all.
    EXPECT_EQ(after.stats - before.stats, 200u);  // one stat per operation
    EXPECT_EQ(after.reads - before.reads, 1u);
    EXPECT_EQ(after.parses - before.parses, 1u);
}

TEST_F(IniCacheTest, FileChangedInTheCurrentTickIsReadAgainButNotParsedAgain) {
    const std::int64_t changed = changeTimeNs(path_);
    // With the clock at the change time, the file is not settled, so each of the 100 lookups reads
    // the bytes again. The content is the same each time, so it is parsed only once.
    ini::setFileClockForTesting([changed] { return changed; });
    const ini::CacheCounters before = ini::cacheCounters();
    EXPECT_EQ(lookUpAll(), 4950);
    const ini::CacheCounters after = ini::cacheCounters();
    EXPECT_EQ(after.reads - before.reads, 100u);
    EXPECT_EQ(after.parses - before.parses, 1u);

    // Once the clock has moved past the change, the file counts as settled.
    ini::setFileClockForTesting([changed] { return changed + 10'000'000'000; });
    EXPECT_EQ(lookUpAll(), 4950);
    EXPECT_EQ(lookUpAll(), 4950);
    const ini::CacheCounters settled = ini::cacheCounters();
    // One more read is made once the file is settled, then none, and there is no parse because the
    // content did not change.
    EXPECT_EQ(settled.reads - after.reads, 1u);
    EXPECT_EQ(settled.parses - after.parses, 0u);
}

TEST_F(IniCacheTest, OwnWriteIsSeenByTheNextRead) {
    // The clock is frozen far ahead, so the file counts as settled. The write must still update
    // what later reads see, both on the same object and on a new object using upper-case names.
    ini::setFileClockForTesting([] { return INT64_MAX / 2; });
    IniFile manifest(path_);
    EXPECT_EQ(manifest.readInteger("list7", "version", 0), 7);
    manifest.writeInteger("list7", "version", 70);
    EXPECT_EQ(manifest.readInteger("list7", "version", 0), 70);
    EXPECT_EQ(IniFile(path_).readInteger("LIST7", "VERSION", 0), 70);
}

}  // namespace
