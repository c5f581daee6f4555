#include "app/main_form.h"

#include "app/context.h"
#include "data/formats.h"
#include "data/paths.h"
#include "data/table.h"
#include "platform/files.h"
#include "settings/devodazir_set.h"
#include "settings/settings_form.h"
#include "ui/application.h"
#include "update/form4.h"

// The refresh of the main window and the first-run configuration inside it.
namespace zr::app {

namespace {

void setLabelColor(ui::Label& label, ui::Color color) {
    ui::Font font = label.font();
    font.color = color;
    label.setFont(font);
}

// Clears a flag however the scope is left.
class FlagScope {
  public:
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

  private:
    bool& flag_;
};

// Shows a window of the walk-through modally and returns when it has closed. A window
// that is open already (shown by a command whose loop lies further down the stack) is
// not shown a second time: the walk-through waits here until the user or the window
// itself closes it, as it would for its own showing. A window whose showing is under way
// below us (its on-show handler led here) opens once we return; nothing to wait for.
void showAndWait(ui::Form& form) {
    ui::Application& application = ui::Application::instance();
    if (form.isModal() && !form.visible()) return;
    if (!form.visible()) {
        form.showModal();
        return;
    }
    form.bringToFront();
    auto closed = [&form] {
        return !form.visible() || (form.isModal() && form.modalResult() != ui::ModalResult::None);
    };
    while (!closed() && !application.terminated()) {
        application.backend().waitForEvents(form.caption());
    }
}

}  // namespace

void TMainForm::FormShow() {
    const std::string& folder = context().appFolder;

    ListView1.clear();

    const std::string stamp = data::readLastUpdate(folder);
    Label5.setCaption(stamp);
    // Exactly the default text, capitals as written; anything else is a stamp.
    setLabelColor(Label5, stamp == data::kNotPerformed ? ui::colors::kRed : ui::colors::kGreen);

    // May run modal windows, and with them nested refreshes; this run then rebuilds the
    // table once more below, so that the outer run's result is the one that stays.
    ConfigurationCheck();

    ListView1.clear();
    SupportedDevodazirs = data::readSupportedDevodazirs(folder);
    for (const std::string& name : SupportedDevodazirs) {
        const data::DevodazirRow row = data::computeRow(folder, name);
        ui::ListItem& item = ListView1.add(row.name);
        item.setSubItem(0, row.build);
        item.setSubItem(1, row.status);
    }
}

void TMainForm::ConfigurationCheck() {
    const std::string& folder = context().appFolder;
    const std::string manifest = data::manifestPath(folder);
    const std::string settingsFile = data::settingsPath(folder);

    if (!platform::fileExists(manifest) && platform::fileExists(settingsFile)) {
        platform::deleteFile(settingsFile);
    }
    settings::SettingsForm->FormShow();
    if (platform::fileExists(manifest) && platform::fileExists(settingsFile)) return;

    // A question or walk-through already open below us (a failed check inside the
    // walk-through, the update window closed early, a timer tick during the question)
    // goes on by itself; asking again on top of it would stack a second walk-through.
    if (firstRunOpen_) return;
    FirstRunConfiguration();
}

void TMainForm::FirstRunConfiguration() {
    FlagScope open(firstRunOpen_);
    ui::Application& application = ui::Application::instance();

    ui::MessageBoxSpec question;
    question.caption = "Warning";
    question.text =
        "Application have to configure settings and blocklists. Do you want to do it now?";
    question.type = ui::MessageType::Warning;
    question.buttons = ui::MessageButtons::YesNo;
    question.defaultButton = ui::MessageButton::Yes;
    question.cancelButton = ui::MessageButton::No;
    if (application.messageBox(question) != ui::MessageButton::Yes) {
        application.terminate();
        return;
    }

    settings::SettingsForm->FormShow();
    update::Form4->FormShow();
    // The check started by the preparation is still running: this start repeats only
    // the visible steps in the update window.
    update::Form4->Button1Click();
    showAndWait(*update::Form4);
    showAndWait(*settings::DevodazirSet);

    Label5.setCaption("not performed!");
    setLabelColor(Label5, ui::colors::kRed);
}

}  // namespace zr::app
