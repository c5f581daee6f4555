#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ui/backend.h"
#include "ui/types.h"

namespace zr::ui {

class Form;

// The one application object of the process: title, event loop, message pump, error
// box, message boxes and the hand-over from worker threads. It is created first with
// a backend and destroyed last, after every form.
class Application {
  public:
    explicit Application(Backend& backend);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    static Application& instance();
    static bool exists();

    Backend& backend() { return backend_; }

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }

    // The first form created is the main form: closing it (when its close is allowed)
    // ends the application.
    Form* mainForm() const { return mainForm_; }
    const std::vector<Form*>& forms() const { return forms_; }

    // Runs the main loop until terminate(). Returns at once if already terminated.
    void run();
    // Runs every pending event, re-entrantly, without waiting.
    void processMessages();
    // The loop stops when control returns to it; a modal form or message box open at
    // that moment closes at once. Never cleared.
    void terminate();
    bool terminated() const { return terminated_; }

    // Runs a handler the way the event loop runs one: an exception that escapes it is
    // shown in the error box and goes no further. Exceptions not derived from
    // std::exception (test harness signals) pass through.
    void dispatch(const std::function<void()>& handler);
    // The error box: caption = title, error icon, OK; the message gets a "." appended
    // when its last character sorts after ".".
    void showException(const std::exception& error);
    static std::string errorBoxText(const std::string& message);

    // A modal message box: the forms that are visible and enabled are disabled while it
    // is open, and enabled again afterwards.
    MessageButton messageBox(const MessageBoxSpec& spec);
    // The platform's standard message dialog: caption from the type ("Warning",
    // "Error", "Information", "Confirm"), Yes/No (default Yes, cancel No) or OK.
    MessageButton messageDlg(const std::string& text, MessageType type, MessageButtons buttons);

    // From a worker thread: runs fn on the GUI thread and waits until it has returned
    // (on the GUI thread itself: runs fn at once). Exceptions in fn are reported in the
    // error box.
    void invokeAndWait(std::function<void()> fn);

    // Disables every form that is visible and enabled, except `except`; returns them so
    // that the caller can enable exactly those again.
    std::vector<Form*> disableActiveForms(const Form* except);
    static void enableForms(const std::vector<Form*>& forms);

    // Session end, fed by the backend (session manager, SIGTERM): the query must be
    // answered at once; the end then ends the program.
    std::function<bool()> onQueryEndSession;
    std::function<void()> onEndSession;
    bool queryEndSession();
    void endSession();

    // --- used by Form ---
    void registerForm(Form* form);
    void unregisterForm(Form* form);
    void externalWorkBegins();
    void externalWorkEnds();
    // ExternalWork guards alive now (any thread).
    int externalWork() const { return externalWork_.load(); }
    // Whether the caller runs on the thread that created the application.
    bool isGuiThread() const { return std::this_thread::get_id() == guiThread_; }

  private:
    Backend& backend_;
    std::string title_;
    std::vector<Form*> forms_;
    Form* mainForm_ = nullptr;
    bool terminated_ = false;
    std::atomic<int> externalWork_{0};
    // Keeps the count and the backend's view of it in step when guards of several
    // threads come and go at once.
    std::mutex externalWorkMutex_;
    std::thread::id guiThread_;
};

// While alive, tells the event loop that real work outside it (a worker thread) will
// post a call soon, so the headless backend waits for it in real time instead of
// advancing its virtual clock or declaring a modal loop stuck. Thread-safe.
class ExternalWork {
  public:
    ExternalWork();
    ~ExternalWork();
    ExternalWork(const ExternalWork&) = delete;
    ExternalWork& operator=(const ExternalWork&) = delete;

  private:
    Application* application_;
};

}  // namespace zr::ui
