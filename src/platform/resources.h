#pragma once

#include <string_view>
#include <vector>

namespace zr::platform {

// The files of resources/ compiled into the program (the donation button picture, the
// application icon), by file name, e.g. resourceData("donate.gif"). Empty when there is
// no such resource. The bytes live as long as the program.
std::string_view resourceData(std::string_view name);
// Names of every embedded resource, sorted.
std::vector<std::string_view> resourceNames();

}  // namespace zr::platform
