#include "platform/number_format.h"

#include "platform/win32/win32_text.h"

namespace zr::platform {

// The user's choice in the regional settings.
std::string userDecimalSeparator() {
    wchar_t buffer[8] = {};
    const int n = ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, buffer, 8);
    if (n <= 1) return ".";
    return win32::narrow(std::wstring_view(buffer, static_cast<std::size_t>(n - 1)));
}

}  // namespace zr::platform
