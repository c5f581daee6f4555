#pragma once

#include "ui/application.h"
#include "ui/headless/driver.h"
#include "ui/headless/headless_backend.h"

namespace zr::ui::headless {

// Everything a test of forms needs, in the order it must be built and torn down:
// the backend, the application on it, and the user. Create the forms after it.
struct Harness {
    HeadlessBackend backend;
    Application app{backend};
    Driver user;
};

}  // namespace zr::ui::headless
