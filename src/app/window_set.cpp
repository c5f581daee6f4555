#include "app/window_set.h"

#include <stdexcept>

#include "about/about_form.h"
#include "app/main_form.h"
#include "app/names.h"
#include "settings/devodazir_set.h"
#include "settings/settings_form.h"
#include "ui/application.h"
#include "update/form4.h"

namespace zr::app {

namespace {

std::unique_ptr<WindowSet>& startedWindows() {
    static std::unique_ptr<WindowSet> windows;
    return windows;
}

}  // namespace

WindowSet::WindowSet() {
    if (MainForm != nullptr) throw std::logic_error("The window set exists already");
    // Each window's global is set as soon as it exists: the creation steps of the later
    // windows may reach the earlier ones through them.
    try {
        mainForm_ = std::make_unique<TMainForm>();
        MainForm = mainForm_.get();
        MainForm->FormCreate();

        form4_ = std::make_unique<update::TForm4>();
        update::Form4 = form4_.get();

        settingsForm_ = std::make_unique<settings::TSettingsForm>();
        settings::SettingsForm = settingsForm_.get();

        devodazirSet_ = std::make_unique<settings::TDevodazirSet>();
        settings::DevodazirSet = devodazirSet_.get();

        aboutForm_ = std::make_unique<about::TAboutForm>();
        about::AboutForm = aboutForm_.get();
        about::AboutForm->FormCreate();
    } catch (...) {
        destroy();
        throw;
    }
}

WindowSet::~WindowSet() {
    destroy();
}

void WindowSet::destroy() noexcept {
    about::AboutForm = nullptr;
    aboutForm_.reset();
    settings::DevodazirSet = nullptr;
    devodazirSet_.reset();
    settings::SettingsForm = nullptr;
    settingsForm_.reset();
    update::Form4 = nullptr;
    form4_.reset();
    MainForm = nullptr;
    mainForm_.reset();
}

void startUp() {
    ui::Application::instance().setTitle(kProductName);
    startedWindows() = std::make_unique<WindowSet>();
    // The main window stays hidden: forms are created hidden and nothing shows it until
    // the user brings it back from the tray.
}

void shutDown() {
    startedWindows().reset();
}

}  // namespace zr::app
