#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

// The two settings-style files and the texts derived from their values.
namespace zr::data {

// settings.dat
inline constexpr const char* kSectionGeneral = "general";
inline constexpr const char* kKeyCloseToTray = "closetotray";      // boolean, default true
inline constexpr const char* kKeyNotifications = "notifications";  // boolean, default true
inline constexpr const char* kSectionSecurity = "security";
inline constexpr const char* kKeyInterval = "interval";       // integer hours, default 5
inline constexpr const char* kKeyLastUpdate = "last update";  // text, default kNotPerformed
// Section security also holds one key per blocklist, named like its manifest section:
// the selection value, written "1" or "0", default 0.
inline constexpr bool kDefaultCloseToTray = true;
inline constexpr bool kDefaultNotifications = true;
inline constexpr std::int32_t kDefaultInterval = 5;
inline constexpr const char* kNotPerformed = "not performed";
inline constexpr std::int32_t kDefaultSelection = 0;

// Whether a blocklist name is the key of a setting of section security ("interval",
// "last update"; names ignore case, as keys do). Such a name shares the setting's key, so
// it is never a blocklist choice: never read or written as a selection, never downloaded,
// and it names no file.
bool isSettingsKeyName(std::string_view name);

// versions.zusf (local and downloaded): one section per blocklist.
inline constexpr const char* kKeyVersion = "version";  // integer build, default 0
inline constexpr const char* kKeyUrl = "url";          // text, default kDefaultUrl
// Optional: the blocklist file's SHA-256, 64 hexadecimal digits of either case.
inline constexpr const char* kKeySha256 = "sha256";
inline constexpr std::int32_t kDefaultVersion = 0;
inline constexpr const char* kDefaultUrl = "ERROR";

// How a version is shown: "2012-03-23 [ 1 ]" for 201203231 (the last digit is the build);
// parts that the number is too short for are left empty ("0-- [ 0 ]").
std::string buildText(std::int32_t version);

// The moment a check was prepared: the local date in the user's short date format,
// " at ", the local time in the user's long time format, as in 2012-03-23 at 14:05:09.
std::string lastUpdateStamp(std::chrono::system_clock::time_point when);

// The period of the periodic check for an interval in hours: interval × 3,600,000 ms as
// an unsigned 32-bit count. Negative intervals mean no periodic checks, like 0 (the
// result 0 never ticks); above 1193 hours the count would overflow, so 1193 hours.
std::uint32_t periodicCheckMilliseconds(std::int32_t interval);

}  // namespace zr::data
