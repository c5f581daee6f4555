/*
 * Resolves a collation locale name and a time locale name once, at construction, into either a
 * Windows locale name or a plain "C" fallback, and keeps them in Impl. compare, shortDate and
 * longTime then branch on those flags. The plain paths use byte-based comparison and fixed
 * strftime formats. The other paths call the Windows locale functions, passing the user default
 * when a name was empty.
 */
#include "platform/locale.h"

#include <ctime>
#include <vector>

#include "platform/plain_order.h"
#include "platform/win32/win32_text.h"

namespace zr::platform {
namespace {

using plain_order::compareBytes;
using plain_order::compareWithoutCase;

bool isPlainC(const std::string& name) {
    // rfind with position 0 tests for a prefix, so "C.UTF-8" also counts as plain.
    return name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0;
}

// "de_DE.UTF-8@euro" -> "de-DE": the name Windows gives a locale.
std::wstring windowsName(const std::string& name) {
    // With no '.' or '@', find_first_of gives npos and substr keeps the whole name, so "de_DE"
    // becomes "de-DE".
    std::string base = name.substr(0, name.find_first_of(".@"));
    for (char& c : base) {
        if (c == '_') c = '-';
    }
    return win32::widen(base);
}

bool localTime(std::time_t when, SYSTEMTIME& out) {
    struct tm local {};
    if (::localtime_s(&local, &when) != 0) return false;
    out = {};
    // tm_year counts from 1900 and tm_mon from 0, while SYSTEMTIME wants the full year and a
    // 1-based month; milliseconds stay zero from the reset above.
    out.wYear = static_cast<WORD>(local.tm_year + 1900);
    out.wMonth = static_cast<WORD>(local.tm_mon + 1);
    out.wDayOfWeek = static_cast<WORD>(local.tm_wday);
    out.wDay = static_cast<WORD>(local.tm_mday);
    out.wHour = static_cast<WORD>(local.tm_hour);
    out.wMinute = static_cast<WORD>(local.tm_min);
    out.wSecond = static_cast<WORD>(local.tm_sec);
    return true;
}

// Year-month-day and a 24-hour time.
std::string plainTime(bool date, std::time_t when) {
    struct tm local {};
    // If the conversion fails, the result is empty, and shortDate and longTime pass that empty
    // string on.
    if (::localtime_s(&local, &when) != 0) return {};
    char buffer[64];
    const std::size_t n = date ? std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &local)
                               : std::strftime(buffer, sizeof buffer, "%H:%M:%S", &local);
    return std::string(buffer, n);
}

}  // namespace

struct Locale::Impl {
    bool plainCollate = false;
    bool plainTime = false;
    std::wstring collate;  // empty: the user's
    std::wstring time;

    const wchar_t* collateName() const {
        return collate.empty() ? LOCALE_NAME_USER_DEFAULT : collate.c_str();
    }
    const wchar_t* timeName() const {
        return time.empty() ? LOCALE_NAME_USER_DEFAULT : time.c_str();
    }
};

const Locale& Locale::user() {
    // Both names are empty, so both parts follow the user's regional settings; the instance is
    // built on first use.
    static const Locale instance(std::string{}, std::string{});
    return instance;
}

Locale::Locale(const std::string& name) : Locale(name, name) {}

// An empty name is the user's choice in the regional settings; a name the system does not
// know behaves as "C".
Locale::Locale(const std::string& collateName, const std::string& timeName)
    : impl_(std::make_unique<Impl>()) {
    auto known = [](const std::wstring& name) { return ::IsValidLocaleName(name.c_str()) != 0; };
    impl_->plainCollate = isPlainC(collateName);
    if (!impl_->plainCollate && !collateName.empty()) {
        impl_->collate = windowsName(collateName);
        // An unrecognised name falls back to plain; the converted name is kept but is never read,
        // because the flag is checked first.
        impl_->plainCollate = !known(impl_->collate);
    }
    impl_->plainTime = isPlainC(timeName);
    if (!impl_->plainTime && !timeName.empty()) {
        impl_->time = windowsName(timeName);
        impl_->plainTime = !known(impl_->time);
    }
}

Locale::~Locale() = default;

int Locale::compare(std::string_view a, std::string_view b) const {
    if (impl_->plainCollate) return compareWithoutCase(a, b);
    const std::wstring x = win32::widen(a);
    const std::wstring y = win32::widen(b);
    const int c = ::CompareStringEx(impl_->collateName(), 0, x.c_str(), static_cast<int>(x.size()),
                                    y.c_str(), static_cast<int>(y.size()), nullptr, nullptr, 0);
    if (c == CSTR_LESS_THAN) return -1;
    if (c == CSTR_GREATER_THAN) return 1;
    // Strings the locale calls equal, or a failed call returning 0, are ordered by their bytes, so
    // distinct strings do not compare as equal.
    return compareBytes(a, b);
}

std::string Locale::shortDate(std::time_t when) const {
    if (impl_->plainTime) return plainTime(true, when);
    SYSTEMTIME local{};
    if (!localTime(when, local)) return {};
    wchar_t buffer[128];
    const int n =
        ::GetDateFormatEx(impl_->timeName(), DATE_SHORTDATE, &local, nullptr, buffer, 128, nullptr);
    // The returned count includes the terminating null, so n - 1 drops it; 0 means failure and
    // gives an empty string.
    return n > 0 ? win32::narrow(std::wstring_view(buffer, static_cast<std::size_t>(n - 1)))
                 : std::string();
}

std::string Locale::longTime(std::time_t when) const {
    if (impl_->plainTime) return plainTime(false, when);
    SYSTEMTIME local{};
    if (!localTime(when, local)) return {};
    wchar_t buffer[128];
    // Same count handling as shortDate: n includes the null, and 0 yields an empty string.
    const int n = ::GetTimeFormatEx(impl_->timeName(), 0, &local, nullptr, buffer, 128);
    return n > 0 ? win32::narrow(std::wstring_view(buffer, static_cast<std::size_t>(n - 1)))
                 : std::string();
}

}  // namespace zr::platform
