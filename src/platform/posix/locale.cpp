/*
 * Orders strings and formats dates and times by the user's locale through POSIX locale_t handles,
 * one for collation and one for time, so neither touches the process-wide locale. A handle stays
 * null when its name is plain C or newlocale fails, and each method then uses a fixed fallback. An
 * empty name takes each category from the environment.
 */
#include "platform/locale.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>

#include "platform/plain_order.h"

namespace zr::platform {
namespace {

using plain_order::compareBytes;
using plain_order::compareWithoutCase;

// The name a category takes from the environment, by the usual precedence.
std::string environmentName(const char* category) {
    // LC_ALL wins over the category variable, which wins over LANG; an empty value counts as
    // unset, so LC_ALL="" with LANG=de_DE.UTF-8 yields de_DE.UTF-8.
    for (const char* variable : {"LC_ALL", category, "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return value;
    }
    return "C";
}

bool isPlainC(const std::string& name) {
    return name.empty() || name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0;
}

// The format comes from the locale's data, so it cannot be a literal here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
std::string formatTime(locale_t locale, const char* format, std::time_t when) {
    struct tm local {};
    if (::localtime_r(&when, &local) == nullptr) return {};
    char buffer[256];
    // strftime returns 0 when the text would not fit in 256 bytes, so such a result is an empty
    // string.
    std::size_t n = locale != nullptr ? ::strftime_l(buffer, sizeof buffer, format, &local, locale)
                                      : ::strftime(buffer, sizeof buffer, format, &local);
    return std::string(buffer, n);
}
#pragma GCC diagnostic pop

}  // namespace

struct Locale::Impl {
    locale_t collate = nullptr;  // null: the plain C order above
    locale_t time = nullptr;     // null: year-month-day, 24-hour time
    ~Impl() {
        if (collate != nullptr) ::freelocale(collate);
        if (time != nullptr) ::freelocale(time);
    }
};

const Locale& Locale::user() {
    // Built once, from the environment as it is at the first call; later changes to the variables
    // are not seen.
    static const Locale instance(environmentName("LC_COLLATE"), environmentName("LC_TIME"));
    return instance;
}

Locale::Locale(const std::string& name)
    : Locale(name.empty() ? environmentName("LC_COLLATE") : name,
             name.empty() ? environmentName("LC_TIME") : name) {}

Locale::Locale(const std::string& collateName, const std::string& timeName)
    : impl_(std::make_unique<Impl>()) {
    if (!isPlainC(collateName)) {
        impl_->collate = ::newlocale(LC_COLLATE_MASK, collateName.c_str(), nullptr);
    }
    if (!isPlainC(timeName)) {
        impl_->time = ::newlocale(LC_TIME_MASK, timeName.c_str(), nullptr);
    }
}

Locale::~Locale() = default;

int Locale::compare(std::string_view a, std::string_view b) const {
    if (impl_->collate == nullptr) return compareWithoutCase(a, b);
    // strcoll_l needs NUL-terminated strings, which a string_view does not promise, hence the
    // copies.
    std::string x(a);
    std::string y(b);
    int c = ::strcoll_l(x.c_str(), y.c_str(), impl_->collate);
    if (c != 0) return c < 0 ? -1 : 1;
    // Ties under the locale fall through to compareBytes, so text that collates equal but differs
    // in bytes need not compare as 0.
    return compareBytes(a, b);
}

std::string Locale::shortDate(std::time_t when) const {
    if (impl_->time == nullptr) return formatTime(nullptr, "%Y-%m-%d", when);
    return formatTime(impl_->time, ::nl_langinfo_l(D_FMT, impl_->time), when);
}

std::string Locale::longTime(std::time_t when) const {
    if (impl_->time == nullptr) return formatTime(nullptr, "%H:%M:%S", when);
    return formatTime(impl_->time, ::nl_langinfo_l(T_FMT, impl_->time), when);
}

}  // namespace zr::platform
