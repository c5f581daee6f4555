#pragma once

#include <stdexcept>

namespace zr {

// A failure that ends the operation meeting it; its message is what the user reads
// (the error box of the tray program, stderr of the command line).
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace zr
