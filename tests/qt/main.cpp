#include <gtest/gtest.h>

#include <cstdlib>

#include "qt_fixture.h"

namespace {

// The Qt backend (and with it the Qt application) is made by the first test that needs
// it, so that listing the tests needs no display; it ends after the last one.
class QtEnvironment : public ::testing::Environment {
  public:
    void TearDown() override { zr::ui::qt::testing::releaseBackend(); }
};

}  // namespace

#if defined(__SANITIZE_THREAD__)
// Qt's own threads synchronize through locks the sanitizer cannot see (see tsan.supp).
// The tests with a bus of their own start dbus-daemon from a process that has threads.
extern "C" const char* __tsan_default_options() {
    return "die_after_fork=0:suppressions=" ZR_TSAN_SUPPRESSIONS;
}
#endif

int main(int argc, char** argv) {
    // Nothing of the tests reaches the user's own session bus (a tray icon in the panel,
    // a notification): the tests that need a bus start one of their own. An address that
    // leads nowhere, rather than none, which would let D-Bus launch a bus for the display.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zodaraziz-tests-have-no-bus", 1);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);
    return RUN_ALL_TESTS();
}
