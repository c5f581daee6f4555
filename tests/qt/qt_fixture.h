#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "ui/qt/qt_backend.h"
#include "ui/qt/qt_backend_impl.h"
#include "ui/qt/qt_form_window.h"
#include "ui/ui.h"

namespace zr::ui::qt::testing {

// The one Qt backend of the test program (Qt allows one application object per process),
// made when the first test runs.
QtBackend& backend();
// Ends the backend and the Qt application (after the last test).
void releaseBackend();
// How often a window was raised on the offscreen platform (which reports each raise it
// cannot carry out, and the tests keep those reports quiet).
int raisesReported();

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

// A test on the Qt backend with an application object of its own. Every wait is
// bounded: a loop that would never end is ended by terminate() and fails the test.
class QtTest : public ::testing::Test {
  protected:
    QtTest();
    ~QtTest() override;

    // Runs the event loop until `done` holds; false after `timeout`.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Runs `action` once, from the event loop, as soon as `ready` holds (checked every
    // few milliseconds, also inside nested loops).
    void when(std::function<bool()> ready, std::function<void()> action);
    // Runs `action` from the event loop after `ms` milliseconds.
    void after(int ms, std::function<void()> action);
    // The message box open now, or nullptr.
    static QMessageBox* openMessageBox();
    // The real widget of a control, and the window of a form (built when needed).
    QWidget& widget(Control& control);
    FormWindow& window(Form& form);
    // A click of the left mouse button in the middle of a widget, as the user makes it.
    static void click(QWidget& widget);

    QtBackend& qt = backend();
    Application app{qt};

  private:
    QTimer* watchdog_ = nullptr;
};

}  // namespace zr::ui::qt::testing
