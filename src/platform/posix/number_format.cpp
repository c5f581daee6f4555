#include "platform/number_format.h"

#include <langinfo.h>
#include <locale.h>

namespace zr::platform {

std::string userDecimalSeparator() {
    // A locale object of our own: setlocale would change number parsing for the whole
    // process.
    locale_t user = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (user == static_cast<locale_t>(nullptr)) {
        return ".";
    }
    const char* radix = ::nl_langinfo_l(RADIXCHAR, user);
    std::string separator = (radix != nullptr && radix[0] != '\0') ? radix : ".";
    ::freelocale(user);
    return separator;
}

}  // namespace zr::platform
