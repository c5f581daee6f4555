#pragma once

#include <string>

namespace zr::platform {

// The decimal separator of the user's number format (LC_ALL / LC_NUMERIC / LANG), read
// without changing the process's locale; "." when the locale names none.
std::string userDecimalSeparator();

}  // namespace zr::platform
