#pragma once

#include <string>

// Small helpers shared by the Windows implementations of the file services.
namespace zr::platform::win32 {

// Writing through a link replaces the file it points to, as writing in place would.
std::string resolveLink(const std::string& path);
// The folder of a path written with '/' or '\' ("." for a bare name).
std::string folderOf(const std::string& path);
std::string nameOf(const std::string& path);

}  // namespace zr::platform::win32
