#pragma once

// windows.h first
#include "ui/win32/win32_impl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "ui/ui.h"
#include "ui/win32/win32_backend.h"

namespace zr::ui::win32::testing {

// The one Win32 backend of the test program, made when the first test runs.
Win32Backend& backend();
void releaseBackend();

// A form with one control of each kind the tests need.
class TestForm : public Form {
  public:
    explicit TestForm(const std::string& name, const std::string& caption = {}) : Form(name) {
        setCaption(caption.empty() ? name : caption);
        setClientSize(300, 200);
        setBorderStyle(BorderStyle::Single);
        setPosition(FormPosition::ScreenCenter);
        Button1.setBounds(10, 10, 80, 25);
        Button1.setCaption("&Button");
        CheckBox1.setBounds(10, 40, 120, 17);
        CheckBox1.setCaption("Check");
        Label1.setBounds(10, 70, 0, 0);
        Label1.setCaption("Label");
        ListView1.setBounds(10, 90, 280, 100);
    }
    Button Button1{*this, "Button1"};
    CheckBox CheckBox1{*this, "CheckBox1"};
    Label Label1{*this, "Label1"};
    ListView ListView1{*this, "ListView1"};
};

// A test on the Win32 backend with an application object of its own. Every wait is
// bounded: a loop that would never end is ended by terminate() and fails the test.
class Win32Test : public ::testing::Test {
  protected:
    Win32Test();
    ~Win32Test() override;

    // Runs the event loop until `done` holds; false after `timeout`.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Runs `action` once, from whatever loop runs (a message box's, a menu's, ours), as
    // soon as `ready` holds; checked every few milliseconds.
    void when(std::function<bool()> ready, std::function<void()> action);
    // The message box open now, or nullptr; its text, and a press of one of its buttons
    // (IDOK, IDYES, IDNO, IDCANCEL for Escape) as the user makes it.
    static HWND openMessageBox();
    static std::string boxText(HWND box);
    static std::string windowText(HWND window);
    static void press(HWND box, int button);
    // The window of a form (made when needed) and of a control.
    HWND window(Form& form);
    HWND control(Control& control);
    // A click on a native control as the user makes it (the notification it sends).
    static void click(HWND control);

    Win32Backend& win = backend();
    Application app{win};

  private:
    UINT_PTR poll_ = 0;
    bool timedOut_ = false;
};

}  // namespace zr::ui::win32::testing
