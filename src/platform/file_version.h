#pragma once

#include <string>

namespace zr::platform {

// Windows: the file version in the fixed part of an executable's version resource, as
// four numbers joined by "." ("1.1.0.0"), read with the file-version functions; "" when
// the file has none or cannot be read. (Elsewhere the executables carry a version record
// of their own, which data/version.cpp finds.)
std::string readFileVersionResource(const std::string& path);

}  // namespace zr::platform
