// The minisign tool is a program of the Linux machine that runs the tests; the Windows
// test programs do not start it, and the cases that need it skip with this reason.
#include "support/minisign_tool.h"

#include <stdexcept>

namespace zr::test {

bool MinisignTool::available() {
    return false;
}

std::string MinisignTool::unavailableText() {
    return "minisign is not started by the Windows test programs (it is a Linux program); "
           "the Linux suites cover it";
}

MinisignTool::MinisignTool(std::filesystem::path folder) : folder_(std::move(folder)) {
    throw std::runtime_error(unavailableText());
}

std::string MinisignTool::publicKeyFile() const {
    return {};
}

std::string MinisignTool::publicKey() const {
    return {};
}

std::string MinisignTool::sign(const std::filesystem::path&, const std::string&, bool) const {
    return {};
}

}  // namespace zr::test
