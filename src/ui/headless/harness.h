#pragma once

#include "ui/application.h"
#include "ui/headless/driver.h"
#include "ui/headless/headless_backend.h"

namespace zr::ui::headless {

// Everything a test of forms needs, in the order it must be built and torn down: the
// backend, the application on it, and the user. Create the forms after it, e.g.
//
//   headless::Harness h;                          // a member of the test fixture
//   TMainForm main;  TForm4 form4;                // forms after the harness
//   h.backend.whenShown(form4, [&] {              // the update window shows modally:
//       h.backend.when([&] { return form4.Button2.usable(); },   // once the check ends
//                      [&] { EXPECT_TRUE(h.user.click(form4.Button2)); });  // click Close
//   });
//   h.backend.queueAnswer(MessageButton::Yes);    // the next message box: Yes
//   h.backend.advance(60'000);                    // Timer1 ticks, the check runs
//   EXPECT_EQ(h.backend.boxes().at(0).spec.caption, "Confirm");
//
// A worker thread that will post calls (invokeAndWait) is covered by an ExternalWork
// guard taken on the GUI thread before the thread starts; the loop then waits for it in
// real time instead of moving the virtual clock.
struct Harness {
    HeadlessBackend backend;
    Application app{backend};
    Driver user;
};

}  // namespace zr::ui::headless
