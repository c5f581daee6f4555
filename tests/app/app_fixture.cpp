/*
 * Implements the test fixture. The headless backend logs selected UI changes by control name, so
 * tests can check the order of steps. The fixture points the program's shared context at a
 * temporary folder, a recording shell and a local server, then builds the application on that
 * backend. start() and stop() bracket the program's start-up and shut-down. Helpers build and
 * serve manifests and read back the main table and the message boxes shown.
 */
#include "app_fixture.h"
#include "platform/files.h"

#include <filesystem>

#include "app/window_set.h"
#include "update/form4.h"

namespace zr::app::test {

void RecordingBackend::controlChanged(ui::Control& control, ui::Property property, int index) {
    const std::string& name = control.name();
    // Only the captions of Label5 and BitBtn1 on the main form are logged; controls with the same
    // names on other forms are ignored by comparing owners.
    if (property == ui::Property::Caption && (name == "Label5" || name == "BitBtn1") &&
        &control.owner() == MainForm) {
        log.push_back(name + "=" + control.caption());
    } else if (property == ui::Property::ItemInserted && name == "ListView1" &&
               &control.owner() == MainForm) {
        // `index` is the position of the inserted row; the control is taken to be a list view
        // because of its name.
        log.push_back("ListView1 +" + static_cast<ui::ListView&>(control).item(index).caption());
    } else if (property == ui::Property::LinesReset && name == "Memo1" &&
               update::Form4 != nullptr && &control.owner() == update::Form4) {
        log.push_back("Memo1 cleared");
    }
}

void RecordingBackend::timerChanged(ui::Timer& timer) {
    // The base class runs first, so the headless timer state is updated before anything is logged.
    HeadlessBackend::timerChanged(timer);
    if (MainForm != nullptr && &timer == &MainForm->Timer1) {
        log.push_back(std::string("Timer1 ") + (timer.enabled() ? "on" : "off"));
    }
}

bool RecordingBackend::trayShowBalloon(ui::TrayIcon& icon, const std::string& title,
                                       const std::string& text, ui::BalloonIcon kind,
                                       unsigned timeoutMs) {
    log.push_back("balloon " + title);
    return HeadlessBackend::trayShowBalloon(icon, title, text, kind, timeoutMs);
}

// A linear search, so tests can compare the positions of two entries to check their order.
int RecordingBackend::position(const std::string& entry) const {
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i] == entry) return static_cast<int>(i);
    }
    return -1;
}

// backend is declared before application, so it already exists when the application is built on
// it.
AppTest::AppTest() : application(std::make_unique<ui::Application>(backend)) {
    Context& ctx = context();
    ctx.appFolder = folder.path();
    ctx.shell = &shell;
    ctx.updateHost = server.host();
    // This test program carries the version record: the hint names its version.
    ctx.exeName = std::filesystem::path(platform::executablePath()).filename().string();
    // Error boxes (OK only) are acknowledged; questions wait for the test's answers.
    backend.answerBoxes([](const ui::MessageBoxSpec& spec) -> std::optional<ui::MessageButton> {
        // Returning nullopt leaves the box to an answer the test queues.
        if (spec.buttons == ui::MessageButtons::Ok) return ui::MessageButton::Ok;
        return std::nullopt;
    });
}

AppTest::~AppTest() {
    // The windows go before the application object they belong to.
    stop();
    application.reset();
    Context& ctx = context();
    // The shell member dies with the fixture, so the context must not keep pointing at it.
    ctx.shell = nullptr;
    ctx.exeName = "zodaraziz";
}

void AppTest::start() {
    startUp();
    started = true;
}

void AppTest::stop() {
    // Rules that never ran name the windows that go now.
    backend.clearRules();
    // started prevents a second shut-down when stop() ran before the destructor.
    if (started) shutDown();
    started = false;
}

std::string AppTest::manifest(const std::vector<Entry>& entries, const std::string& urlBase) {
    std::string text;
    for (const Entry& entry : entries) {
        // E.g. {"one", 201203231} with base B gives "[one]\r\nversion=201203231\r\nurl=Bone\r\n".
        text += "[" + entry.name + "]\r\nversion=" + std::to_string(entry.version) + "\r\n";
        if (!urlBase.empty()) text += "url=" + urlBase + entry.name + "\r\n";
    }
    return text;
}

void AppTest::serveManifest(const std::vector<Entry>& entries) {
    server.route("/blocklists/versions.zusf",
                 zr::test::FaultRoute::text(manifest(entries, server.url("/files/"))));
    for (const Entry& entry : entries) {
        // Each file's body is "list <name>", which tests read back from the blocklists folder.
        server.route("/files/" + entry.name, zr::test::FaultRoute::text("list " + entry.name));
    }
}

std::vector<std::string> AppTest::tableRows() const {
    std::vector<std::string> rows;
    const ui::ListView& list = MainForm->ListView1;
    for (int i = 0; i < list.count(); ++i) {
        const ui::ListItem& item = list.item(i);
        // Each row reads caption|first sub-item|second sub-item, e.g. "one|2012-03-23 [ 1 ]|Not
        // found".
        rows.push_back(item.caption() + "|" + item.subItem(0) + "|" + item.subItem(1));
    }
    return rows;
}

int AppTest::boxesCaptioned(const std::string& caption) const {
    int count = 0;
    for (const auto& box : backend.boxes()) {
        if (box.spec.caption == caption) ++count;
    }
    return count;
}

}  // namespace zr::app::test
