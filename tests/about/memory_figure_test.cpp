/*
 * Checks the About window's memory figure pieces: the kilobyte text with a chosen decimal
 * separator, the OS error text, the user's decimal separator under several number locales on
 * Linux, and a resident-memory query that must see the process grow.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "about/memory_text.h"
#include "platform/number_format.h"
#include "platform/process.h"

namespace zr::about {
namespace {

// Each case divides the bytes by 1024 and keeps one decimal, which is dropped when it rounds to
// zero; e.g. 5,300,000 / 1024 = 5175.78, giving "5175.8 K".
TEST(FormatKilobytes, OneDecimalOnlyWhenItIsNotZero) {
    struct Case {
        std::uint64_t bytes;
        const char* separator;
        const char* text;
    };
    const Case cases[] = {
        {5'300'000, ".", "5175.8 K"},
        {5'242'880, ".", "5120 K"},  // an exact multiple of 1024: no separator
        {5'300'000, ",", "5175,8 K"},
        {1024, ".", "1 K"},
        {1075, ".", "1 K"},                   // 1.0498 K rounds to 1.0
        {1127, ".", "1.1 K"},                 // 1.1006 K
        {256, ".", "0.3 K"},                  // 0.25 K rounds half up
        {1'048'575, ".", "1024 K"},           // 1023.999 K carries into the whole part
        {1'234'567'890, ".", "1205632.7 K"},  // no thousands separator
        {0, ".", "0 K"},
    };
    for (const Case& c : cases) {
        // Streaming the byte count names the failing case.
        EXPECT_EQ(formatKilobytes(c.bytes, c.separator), c.text) << c.bytes;
    }
}

TEST(OsErrorText, CodeAndTextOrTheGenericMessage) {
    EXPECT_EQ(osErrorText(5, "Access is denied"), "System Error.  Code: 5.\r\nAccess is denied");
    // Code 0 means there is no error code, so the text is ignored and the generic message is used.
    EXPECT_EQ(osErrorText(0, "ignored"), "A call to an OS function failed");
}

TEST(UserDecimalSeparator, FollowsTheNumberLocale) {
#ifdef _WIN32
    GTEST_SKIP() << "Linux only: Windows takes the separator from the regional settings, "
                    "not from LC_ALL";
#else
    const char* saved = std::getenv("LC_ALL");
    // The value is copied here because setenv may overwrite the string that getenv returned.
    const std::string previous = saved != nullptr ? saved : "";
    // A locale that does not exist must fall back to the same separator as C and POSIX.
    for (const char* locale : {"C", "POSIX", "no_SUCH.locale"}) {
        ::setenv("LC_ALL", locale, 1);
        EXPECT_EQ(platform::userDecimalSeparator(), ".") << locale;
    }
    // Puts LC_ALL back as it was, including unset, so later tests see the same environment.
    if (saved != nullptr) {
        ::setenv("LC_ALL", previous.c_str(), 1);
    } else {
        ::unsetenv("LC_ALL");
    }
#endif
}

TEST(ResidentMemory, MeasuresTheProcessAndFollowsItsGrowth) {
    const platform::MemoryQuery before = platform::queryResidentMemory();
    ASSERT_TRUE(before.ok) << before.errorText;
    // Any running process holds more than 1 MiB.
    EXPECT_GT(before.residentBytes, 1u << 20);
    std::vector<char> ballast(64u << 20);
    // Writing one byte per 4096-byte page makes each page resident; untouched allocated memory
    // need not count.
    for (std::size_t i = 0; i < ballast.size(); i += 4096) ballast[i] = 1;
    const platform::MemoryQuery after = platform::queryResidentMemory();
    ASSERT_TRUE(after.ok);
    // Requires 56 of the 64 MiB to show up, which leaves 8 MiB of slack.
    EXPECT_GT(after.residentBytes, before.residentBytes + (56u << 20));
    // Reads back a written byte, so the writes have a use.
    EXPECT_EQ(ballast[8192], 1);
}

}  // namespace
}  // namespace zr::about
