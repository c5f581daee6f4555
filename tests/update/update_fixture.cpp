/*
 * Builds the per-test world for update tests: the global app context is pointed at a temporary
 * folder, a recording shell and the fault server, and the program's windows are created only after
 * that. The helpers write manifests and settings into the folder, route the server, and drive
 * TForm4 through the headless harness, dispatching FormShow or Button1Click and then running the
 * backend until lastOutcome leaves Running. The destructor destroys the windows first and then
 * puts the shared context and HTTP timeouts back, because both are process-wide and outlive each
 * test.
 */
#include "update_fixture.h"
#include "platform/files.h"

#include <chrono>
#include <filesystem>

#include "app/context.h"
#include "platform/http.h"
#include "platform/partial_file.h"

namespace zr::update::test {

using namespace std::chrono_literals;

UpdateTest::UpdateTest() {
    app::Context& context = app::context();
    context.appFolder = folder.path();
    context.shell = &shell;
    context.updateHost = server.host();
    // This test program carries the version record.
    context.exeName = std::filesystem::path(platform::executablePath()).filename().string();
    // Timeouts are a process-wide default that shortStallTimeout changes, so every test starts
    // from the defaults again.
    platform::setDefaultHttpTimeouts(platform::HttpTimeouts{});
    harness.app.setTitle("Zu Rodidaziz Uzovavu");
    // Error boxes are acknowledged; a question would wait for the test (and fail it).
    harness.backend.answerBoxes(
        [](const ui::MessageBoxSpec& spec) -> std::optional<ui::MessageButton> {
            // Only OK-only boxes get an answer. Any box with a choice gets none, so a test that
            // raises one cannot pass silently.
            if (spec.buttons == ui::MessageButtons::Ok) return ui::MessageButton::Ok;
            return std::nullopt;
        });
    // Created last, once the context already points at this test's folder, shell and server.
    windows = std::make_unique<app::WindowSet>();
}

void UpdateTest::shortStallTimeout() {
    // Only the stall limit changes; every other timeout keeps its default value.
    platform::HttpTimeouts timeouts;
    timeouts.stall = 1s;
    platform::setDefaultHttpTimeouts(timeouts);
}

UpdateTest::~UpdateTest() {
    // The windows go before the context fields are cleared, and the timeouts and exeName are reset
    // for the next test.
    windows.reset();
    platform::setDefaultHttpTimeouts(platform::HttpTimeouts{});
    app::Context& context = app::context();
    context.shell = nullptr;
    context.exeName = "zodaraziz";
    context.updateHost.clear();
}

std::string UpdateTest::manifest(const std::vector<Entry>& entries, const std::string& urlBase) {
    // A manifest names at least one blocklist (an answer without a section is refused):
    // with none given, one that no test selects.
    const std::vector<Entry> listed = entries.empty() ? std::vector<Entry>{{"unused", 1}} : entries;
    std::string text;
    for (const Entry& entry : listed) {
        text += "[" + entry.name + "]\r\nversion=" + std::to_string(entry.version) + "\r\n";
        if (!urlBase.empty()) text += "url=" + urlBase + entry.name + "\r\n";
    }
    return text;
}

void UpdateTest::serve(const std::vector<Entry>& entries) {
    server.route("/blocklists/versions.zusf",
                 zr::test::FaultRoute::text(manifest(entries, server.url("/files/"))));
    for (const Entry& entry : entries) {
        server.route("/files/" + entry.name, zr::test::FaultRoute::text(entry.body));
    }
}

void UpdateTest::writeLocalManifest(const std::vector<Entry>& entries) {
    // Without a urlBase the local manifest holds only the sections and their versions.
    folder.write("versions.zusf", manifest(entries, ""));
}

void UpdateTest::select(const std::vector<std::string>& names) {
    // Rewrites settings.dat completely, so names selected earlier are dropped.
    std::string text = "[security]\r\n";
    for (const std::string& name : names) text += name + "=1\r\n";
    folder.write("settings.dat", text);
}

void UpdateTest::prepareAndWait() {
    // Runs on the app's queue, the way showing the window would, rather than directly on the
    // test's stack.
    harness.app.dispatch([this] { form().FormShow(); });
    waitForCheck();
}

void UpdateTest::startAndWait() {
    harness.app.dispatch([this] { form().Button1Click(); });
    waitForCheck();
}

void UpdateTest::waitForCheck() {
    // Returns once lastOutcome is anything but Running. The text names what is being awaited.
    harness.backend.runUntil([this] { return form().lastOutcome != TForm4::CheckOutcome::Running; },
                             "the update check");
}

std::vector<std::string> UpdateTest::partialFiles() const {
    std::vector<std::string> found;
    for (const std::string& name : folder.list("blocklists")) {
        // Only names that start with the PartialFile prefix count, so finished lists in the same
        // folder are ignored.
        if (name.starts_with(platform::PartialFile::kPrefix)) found.push_back(name);
    }
    return found;
}

}  // namespace zr::update::test
