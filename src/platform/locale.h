#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <string_view>

namespace zr::platform {

// The user's regional conventions: the text order (LC_COLLATE) and the short date and
// long time formats (LC_TIME), taken from LC_ALL / LC_COLLATE / LC_TIME / LANG.
//
// The "C" and "POSIX" locales (also C.UTF-8) carry no regional choice; there names are
// ordered without regard to case first (lower case first among otherwise equal names),
// and dates read year-month-day with a 24-hour time, as 2012-03-23 and 14:05:09.
class Locale {
  public:
    // The user's locale, read from the environment once.
    static const Locale& user();
    // A named locale (for tests); an empty name reads the environment; an unknown name
    // behaves as "C".
    explicit Locale(const std::string& name);
    Locale(const std::string& collateName, const std::string& timeName);
    ~Locale();
    Locale(const Locale&) = delete;
    Locale& operator=(const Locale&) = delete;

    // <0, 0 or >0. A total order: texts the collation finds equal are ordered bytewise.
    int compare(std::string_view a, std::string_view b) const;
    // The local date of `when` in the short date format, its time in the long time format.
    std::string shortDate(std::time_t when) const;
    std::string longTime(std::time_t when) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zr::platform
