#pragma once

#include <string>

namespace zr::data {

// The file version of an executable as four numbers joined by ".", "1.1.0.0" for this
// program's own files, read from the version record embedded at build time. A bare name
// is looked up in the running executable's folder first, then along PATH, so the result
// does not depend on the current directory; a name with a '/' is a path. A file that is
// not found or carries no record gives "".
std::string GetFileVersionString(const std::string& fileName);

}  // namespace zr::data
