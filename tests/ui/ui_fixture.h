#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/headless/harness.h"
#include "ui/ui.h"

namespace zr::ui::testing {

// A form with one control of each kind the tests need.
class TestForm : public Form {
  public:
    explicit TestForm(const std::string& name, const std::string& caption = {}) : Form(name) {
        setCaption(caption.empty() ? name : caption);
    }
    Button Button1{*this, "Button1"};
    CheckBox CheckBox1{*this, "CheckBox1"};
    Label Label1{*this, "Label1"};
    ListView ListView1{*this, "ListView1"};
};

class UiTest : public ::testing::Test {
  protected:
    headless::Harness harness;
    headless::HeadlessBackend& backend = harness.backend;
    Application& app = harness.app;
    headless::Driver& user = harness.user;
    std::vector<std::string> log;

    UiTest() { app.setTitle("Zu Rodidaziz Uzovavu"); }

    // Answers every box with OK (or Yes for questions).
    void answerAllBoxes() {
        backend.answerBoxes([](const MessageBoxSpec& spec) {
            return spec.buttons == MessageButtons::Ok ? MessageButton::Ok : MessageButton::Yes;
        });
    }
};

}  // namespace zr::ui::testing
