// The designed pixels on a monitor of another density: the program declares itself
// DPI-aware per monitor in its manifest and scales its own layout. Run at the default
// 96 dpi with the other tests, and once more by ctest on a desktop of 144 dpi.

#include "win32_fixture.h"

#include <cstdlib>

namespace zr::ui::win32::testing {
namespace {

using DpiTest = Win32Test;

TEST_F(DpiTest, DesignedPixelsScaleWithTheMonitorsDensity) {
    TestForm form("Form1");
    form.show();
    const int dpi = win.window(form).dpi();
    if (const char* expected = std::getenv("ZR_EXPECTED_DPI")) {
        EXPECT_EQ(dpi, std::atoi(expected));
    }
    const auto scaled = [dpi](int pixels) { return MulDiv(pixels, dpi, 96); };
    RECT client{};
    GetClientRect(window(form), &client);
    EXPECT_EQ(client.right, scaled(300));
    EXPECT_EQ(client.bottom, scaled(200));
    RECT button{};
    GetWindowRect(control(form.Button1), &button);
    MapWindowPoints(nullptr, window(form), reinterpret_cast<POINT*>(&button), 2);
    EXPECT_EQ(button.left, scaled(10));
    EXPECT_EQ(button.top, scaled(10));
    EXPECT_EQ(button.right - button.left, scaled(80));
    EXPECT_EQ(button.bottom - button.top, scaled(25));
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control(form.Button1), WM_GETFONT, 0, 0)),
               sizeof(font), &font);
    EXPECT_EQ(font.lfHeight, -scaled(11));
}

}  // namespace
}  // namespace zr::ui::win32::testing
