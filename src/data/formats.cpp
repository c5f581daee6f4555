/*
 * Derives display texts and checked values from settings-file values: the build text of a version
 * number, the test for blocklist names that clash with security keys, the last-update stamp and
 * the periodic-check period in milliseconds.
 */
#include "data/formats.h"

#include <ctime>

#include "platform/locale.h"

namespace zr::data {

std::string buildText(std::int32_t version) {
    const std::string digits = std::to_string(version);
    auto part = [&](std::size_t from, std::size_t count) {
        return from < digits.size() ? digits.substr(from, count) : std::string();
    };
    // For example, 12345 gives the parts "1234", "5" and "", with last digit 5, so the text is
    // "1234-5- [ 5 ]".
    return part(0, 4) + "-" + part(4, 2) + "-" + part(6, 2) + " [ " + digits.back() + " ]";
}

bool isSettingsKeyName(std::string_view name) {
    // Keys are looked up without the blanks around them.
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    for (std::string_view key :
         {std::string_view(kKeyInterval), std::string_view(kKeyLastUpdate)}) {
        // Lengths must match before any character is compared, so "interval2" is rejected at once.
        if (name.size() != key.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < key.size() && same; ++i) {
            char c = name[i];
            // Only the name is folded to lower case; the keys are compared as written.
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            same = c == key[i];
        }
        if (same) return true;
    }
    return false;
}

std::string lastUpdateStamp(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    const platform::Locale& locale = platform::Locale::user();
    // Both parts use the user's locale, so the stamp's format varies from user to user.
    return locale.shortDate(t) + " at " + locale.longTime(t);
}

std::uint32_t periodicCheckMilliseconds(std::int32_t interval) {
    constexpr std::int32_t kLargest = 1193;  // 1193 × 3,600,000 < 2^32
    // For example, 2 hours gives 7,200,000 ms, and 5000 hours is clamped to 1193, giving
    // 4,294,800,000 ms.
    if (interval <= 0) return 0;
    if (interval > kLargest) interval = kLargest;
    return static_cast<std::uint32_t>(interval) * 3'600'000u;
}

}  // namespace zr::data
