/*
 * These tests cover the data-format helpers and the locale wrapper. buildText turns an int32
 * version into date-like text, and periodicCheckMilliseconds turns hours into an unsigned count of
 * milliseconds. lastUpdateStamp joins the user locale's date and time, and Locale formats dates
 * and times and compares names. The locale tests use a fixture that sets TZ to UTC and points
 * LOCPATH at locales compiled at build time, then removes both in TearDown. The regional checks
 * skip when those locales do not load.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>

#include "data/formats.h"
#include "platform/locale.h"
#include "support/environment.h"

// The C library keeps (and loses) the LOCPATH list each time it loads a locale from
// LOCPATH, which the locale tests do; the leak checker of sanitizer builds is told so.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer calls this function by name. The text it returns holds one suppression per
    // line.
    return "leak:__argz_add_sep\n";
}

namespace {

using namespace zr::data;

// Characters 0–3 give the year, 4–5 the month and 6–7 the day, and the last character goes in
// brackets. For 2012032312 (ten digits) the date is still 2012-03-23, with 2 in the brackets.
// Short numbers leave parts empty: 12345 gives "1234", "5", "" and then 5. A minus sign counts as
// a character, so INT32_MIN, -2147483648, gives "-214", "74", "83" and then 8.
TEST(BuildText, JoinsDateDigitsAndTheLastDigit) {
    const struct {
        std::int32_t version;
        const char* text;
    } cases[] = {
        {201203231, "2012-03-23 [ 1 ]"},
        {2012032312, "2012-03-23 [ 2 ]"},
        {20120323, "2012-03-23 [ 3 ]"},
        {0, "0-- [ 0 ]"},
        {-5, "-5-- [ 5 ]"},
        {12345, "1234-5- [ 5 ]"},
        {1234567, "1234-56-7 [ 7 ]"},
        {INT32_MIN, "-214-74-83 [ 8 ]"},
    };
    for (const auto& c : cases) EXPECT_EQ(buildText(c.version), c.text) << c.version;
}

// Positive hours give hours × 3,600,000, and zero or negative hours give 0. 596 h is
// 2,145,600,000, which still fits a signed int32, while 597 h is 2,149,200,000, which only fits
// unsigned. 1193 h is 4,294,800,000, under 2^32 (4,294,967,296), and 1194 h or more is clamped to
// that same value.
TEST(PeriodicCheck, HoursBecomeAnUnsignedCountOfMilliseconds) {
    const struct {
        std::int32_t interval;
        std::uint32_t ms;
    } cases[] = {
        {5, 18'000'000u},
        {0, 0u},
        {-1, 0u},
        {INT32_MIN, 0u},
        {1, 3'600'000u},
        {596, 2'145'600'000u},
        {597, 2'149'200'000u},
        {1193, 4'294'800'000u},
        {1194, 4'294'800'000u},
        {INT32_MAX, 4'294'800'000u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(periodicCheckMilliseconds(c.interval), c.ms) << c.interval;
}

class LocaleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        zr::test::setEnv("TZ", "UTC");
        // readTimeZone follows every change of TZ, so the tests format in UTC and later code goes
        // back to the normal zone.
        zr::test::readTimeZone();
        // Locales compiled for the tests at build time (none are installed here).
        zr::test::setEnv("LOCPATH", ZR_TEST_LOCALES);
    }
    void TearDown() override {
        zr::test::unsetEnv("LOCPATH");
        zr::test::unsetEnv("TZ");
        zr::test::readTimeZone();
    }
    // 2012-03-23 14:05:09 UTC
    static constexpr std::time_t kMoment = 1332511509;

    // A locale whose short date still reads like the C locale's year-month-day is taken as not
    // loaded.
    static bool available(const zr::platform::Locale& locale) {
        return locale.shortDate(kMoment) != "2012-03-23";
    }
};

TEST_F(LocaleTest, PlainCLocaleReadsYearMonthDayAnd24Hours) {
    zr::platform::Locale c("C");
    EXPECT_EQ(c.shortDate(kMoment), "2012-03-23");
    EXPECT_EQ(c.longTime(kMoment), "14:05:09");
    // Both the C and C.UTF-8 locales give a 24-hour time with leading zeros.
    EXPECT_EQ(zr::platform::Locale("C.UTF-8").longTime(kMoment), "14:05:09");
}

TEST_F(LocaleTest, RegionalFormatsComeFromTheLocale) {
    zr::platform::Locale german("de_DE.UTF-8");
    zr::platform::Locale american("en_US.UTF-8");
    if (!available(german) || !available(american)) GTEST_SKIP() << "no compiled locales";
#ifdef _WIN32
    // Windows's table has dd.MM.yyyy, Wine's d.M.yyyy.
    EXPECT_TRUE(german.shortDate(kMoment) == "23.03.2012" ||
                german.shortDate(kMoment) == "23.3.2012")
        << german.shortDate(kMoment);
#else
    EXPECT_EQ(german.shortDate(kMoment), "23.03.2012");
#endif
    EXPECT_EQ(german.longTime(kMoment), "14:05:09");
#ifdef _WIN32
    // The system's own formats for the region: M/d/yyyy and h:mm:ss tt.
    EXPECT_EQ(american.shortDate(kMoment), "3/23/2012");
    EXPECT_EQ(american.longTime(kMoment), "2:05:09 PM");
#else
    // Under these test locales the American month and hour keep leading zeros, unlike the Windows
    // formats above.
    EXPECT_EQ(american.shortDate(kMoment), "03/23/2012");
    EXPECT_EQ(american.longTime(kMoment), "02:05:09 PM");
#endif
}

TEST_F(LocaleTest, StampIsShortDateAtLongTimeOfTheUsersLocale) {
    const std::string stamp = lastUpdateStamp(std::chrono::system_clock::from_time_t(kMoment));
    const zr::platform::Locale& user = zr::platform::Locale::user();
    // The stamp is the user locale's shortDate, then " at ", then its longTime. The regex checks
    // only the year and the minutes and seconds, with '.' standing for any separator, so it holds
    // whatever locale the user has.
    EXPECT_EQ(stamp, user.shortDate(kMoment) + " at " + user.longTime(kMoment));
    EXPECT_TRUE(std::regex_match(stamp, std::regex(".*2012.* at .*05.09.*"))) << stamp;
}

// Names that differ only in case sort next to each other, and the order is total.
void expectCaseNeighbours(const zr::platform::Locale& locale) {
    EXPECT_LT(locale.compare("apple", "Banana"), 0);
    EXPECT_LT(locale.compare("Banana", "cherry"), 0);
    EXPECT_LT(locale.compare("abc", "abd"), 0);
    EXPECT_LT(locale.compare("Abc", "abd"), 0);
    EXPECT_LT(locale.compare("abc", "ABD"), 0);
    EXPECT_NE(locale.compare("abc", "Abc"), 0);
    // Swapping the arguments must flip the sign, which keeps the order total and consistent.
    EXPECT_EQ(locale.compare("abc", "Abc"), -locale.compare("Abc", "abc"));
    EXPECT_EQ(locale.compare("same", "same"), 0);
    EXPECT_LT(locale.compare("a", "ab"), 0);
}

TEST_F(LocaleTest, PlainCLocaleOrdersWithoutRegardToCaseFirst) {
    zr::platform::Locale c("C");
    expectCaseNeighbours(c);
    // In the C locale, names equal apart from case put the lower-case one first.
    EXPECT_LT(c.compare("abc", "Abc"), 0);  // lower case first among equals
}

TEST_F(LocaleTest, RegionalCollation) {
    zr::platform::Locale american("en_US.UTF-8");
    if (!available(american)) GTEST_SKIP() << "no compiled locales";
    expectCaseNeighbours(american);
    EXPECT_LT(american.compare("\xC3\xA4pfel", "birne"), 0);  // ä sorts with a
}

}  // namespace
