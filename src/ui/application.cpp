/*
 * Holds the single application object in an atomic pointer that worker threads can read, and runs
 * the event loop, the error box and message boxes through the backend. Every handler run through
 * dispatch reports a std::exception in the error box instead of letting it escape. A message box
 * disables the visible, enabled forms first, and a scoped guard re-enables those still registered
 * afterwards. Calls from other threads reach the GUI thread through invokeAndWait, and
 * ExternalWork guards keep a locked count that the backend is told of on every change.
 */
#include "ui/application.h"

#include "ui/form.h"

#include <algorithm>
#include <stdexcept>

namespace zr::ui {

namespace {

// Set in the constructor, read from worker threads by ExternalWork.
std::atomic<Application*> theApplication{nullptr};

// Re-enables the forms a modal box disabled, also when its loop is left by an exception.
class FormsReenabler {
  public:
    explicit FormsReenabler(std::vector<Form*> forms) : forms_(std::move(forms)) {}
    // Copying is deleted so the forms are re-enabled exactly once.
    ~FormsReenabler() { Application::enableForms(forms_); }
    FormsReenabler(const FormsReenabler&) = delete;
    FormsReenabler& operator=(const FormsReenabler&) = delete;

  private:
    std::vector<Form*> forms_;
};

}  // namespace

Application::Application(Backend& backend)
    : backend_(backend), guiThread_(std::this_thread::get_id()) {
    Application* expected = nullptr;
    // compare_exchange sets the pointer only while it is still null, so a second object throws and
    // leaves the first in place.
    if (!theApplication.compare_exchange_strong(expected, this)) {
        throw std::logic_error("Only one application object may exist at a time");
    }
}

Application::~Application() {
    theApplication.store(nullptr);
}

Application& Application::instance() {
    Application* application = theApplication.load();
    if (application == nullptr) {
        throw std::logic_error("No application object exists");
    }
    return *application;
}

bool Application::exists() {
    return theApplication.load() != nullptr;
}

void Application::run() {
    while (!terminated_) {
        // Each pass waits for and handles events; terminate sets the flag and wakes the wait so
        // the loop notices.
        backend_.waitForEvents("main loop");
    }
}

void Application::processMessages() {
    backend_.processMessages();
}

void Application::terminate() {
    terminated_ = true;
    backend_.wakeUp();
}

void Application::dispatch(const std::function<void()>& handler) {
    try {
        if (handler) {
            handler();
        }
    } catch (const std::exception& error) {
        showException(error);
    }
}

void Application::showException(const std::exception& error) {
    MessageBoxSpec spec;
    spec.caption = title_;
    spec.text = errorBoxText(error.what());
    spec.type = MessageType::Error;
    spec.buttons = MessageButtons::Ok;
    spec.defaultButton = MessageButton::Ok;
    spec.cancelButton = MessageButton::Ok;
    messageBox(spec);
}

std::string Application::errorBoxText(const std::string& message) {
    // The byte is compared unsigned: "Disk full" becomes "Disk full.", while "Done." and "Failed!"
    // stay as they are because '.' and '!' do not sort after '.'; the last byte of a multi-byte
    // UTF-8 character is 0x80 or more and gets the period. An empty message stays empty.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') {
        return message + ".";
    }
    return message;
}

MessageButton Application::messageBox(const MessageBoxSpec& spec) {
    // The guard enables the forms again when the box returns or throws.
    FormsReenabler reenabler(disableActiveForms(nullptr));
    return backend_.messageBox(spec);
}

MessageButton Application::messageDlg(const std::string& text, MessageType type,
                                      MessageButtons buttons) {
    MessageBoxSpec spec;
    switch (type) {
        case MessageType::Warning:
            spec.caption = "Warning";
            break;
        case MessageType::Error:
            spec.caption = "Error";
            break;
        case MessageType::Information:
            spec.caption = "Information";
            break;
        case MessageType::Confirmation:
            spec.caption = "Confirm";
            break;
    }
    spec.text = text;
    spec.type = type;
    spec.buttons = buttons;
    if (buttons == MessageButtons::YesNo) {
        spec.defaultButton = MessageButton::Yes;
        spec.cancelButton = MessageButton::No;
    } else {
        spec.defaultButton = MessageButton::Ok;
        spec.cancelButton = MessageButton::Ok;
    }
    return messageBox(spec);
}

void Application::invokeAndWait(std::function<void()> fn) {
    if (isGuiThread()) {
        dispatch(fn);
        return;
    }
    // fn is moved into the call, which runs through dispatch on the GUI thread so an exception is
    // shown there rather than thrown to the worker.
    backend_.invokeAndWait([this, call = std::move(fn)] { dispatch(call); });
}

std::vector<Form*> Application::disableActiveForms(const Form* except) {
    std::vector<Form*> disabled;
    // Copied: disabling a form runs no handler, but a backend may react to it.
    const std::vector<Form*> forms = forms_;
    for (Form* form : forms) {
        if (form != except && form->visible() && form->enabled()) {
            form->setEnabled(false);
            disabled.push_back(form);
        }
    }
    return disabled;
}

void Application::enableForms(const std::vector<Form*>& forms) {
    // With no application left there is no form list to check against, so nothing is enabled.
    if (!exists()) {
        return;
    }
    const auto& alive = instance().forms();
    for (Form* form : forms) {
        // A form destroyed while the modal loop ran is not touched.
        if (std::find(alive.begin(), alive.end(), form) != alive.end()) {
            form->setEnabled(true);
        }
    }
}

bool Application::queryEndSession() {
    bool mayEnd = true;
    dispatch([&] {
        if (onQueryEndSession) {
            // If the handler throws, dispatch shows the error and mayEnd stays true, so the
            // session may end.
            mayEnd = onQueryEndSession();
        }
    });
    return mayEnd;
}

void Application::endSession() {
    dispatch([&] {
        if (onEndSession) {
            onEndSession();
        }
    });
    // Terminates even when the handler threw.
    terminate();
}

void Application::registerForm(Form* form) {
    forms_.push_back(form);
    if (mainForm_ == nullptr) {
        mainForm_ = form;
    }
}

void Application::unregisterForm(Form* form) {
    forms_.erase(std::remove(forms_.begin(), forms_.end(), form), forms_.end());
    // Removing the main form leaves mainForm_ null; no other form takes its place.
    if (mainForm_ == form) {
        mainForm_ = nullptr;
    }
}

void Application::externalWorkBegins() {
    std::lock_guard lock(externalWorkMutex_);
    backend_.externalWorkChanged(++externalWork_);
}

void Application::externalWorkEnds() {
    std::lock_guard lock(externalWorkMutex_);
    backend_.externalWorkChanged(--externalWork_);
}

ExternalWork::ExternalWork() : application_(theApplication.load()) {
    if (application_ != nullptr) {
        application_->externalWorkBegins();
    }
}

ExternalWork::~ExternalWork() {
    // Only the application this guard incremented is decremented, and not once that one has been
    // destroyed or replaced.
    if (application_ != nullptr && theApplication.load() == application_) {
        application_->externalWorkEnds();
    }
}

}  // namespace zr::ui
