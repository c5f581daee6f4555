#include <gtest/gtest.h>

#include "qt_fixture.h"

namespace {

// The Qt backend (and with it the Qt application) is made by the first test that needs
// it, so that listing the tests needs no display; it ends after the last one.
class QtEnvironment : public ::testing::Environment {
  public:
    void TearDown() override { zr::ui::qt::testing::releaseBackend(); }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);
    return RUN_ALL_TESTS();
}
