#include <gtest/gtest.h>

#include "win32_fixture.h"

namespace {

// The backend is made by the first test that needs it and ends after the last one.
class Win32Environment : public ::testing::Environment {
  public:
    void TearDown() override { zr::ui::win32::testing::releaseBackend(); }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new Win32Environment);
    return RUN_ALL_TESTS();
}
