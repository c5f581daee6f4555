// The openssl tool is a program of the Linux machine that runs the tests; the Windows
// test programs do not start it, and the cases that need it skip with this reason.
#include "support/test_authority.h"

#include <stdexcept>

namespace zr::test {

bool TestAuthority::available() {
    return false;
}

std::string TestAuthority::unavailableText() {
    return "openssl is not started by the Windows test programs (it is a Linux program); "
           "the Linux suites cover it";
}

TestAuthority::TestAuthority(std::filesystem::path folder) : folder_(std::move(folder)) {
    throw std::runtime_error(unavailableText());
}

}  // namespace zr::test
