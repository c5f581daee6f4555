#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/window_set.h"
#include "support/fault_server.h"
#include "support/recording_shell.h"
#include "support/temp_app_folder.h"
#include "ui/headless/harness.h"
#include "update/form4.h"

namespace zr::update::test {

using zr::test::RecordingShell;

// A blocklist as a manifest names it and as the server serves it.
struct Entry {
    Entry(std::string name_, int version_, std::string body_ = "")
        : name(std::move(name_)), version(version_), body(std::move(body_)) {}
    std::string name;
    int version = 0;
    std::string body;  // served at /files/<name>
};

// A fresh application folder, the fault-injecting server as the update server, the
// headless backend and the program's five windows. The program's own network timeouts:
// a test whose server stalls for good calls shortStallTimeout().
class UpdateTest : public ::testing::Test {
  protected:
    UpdateTest();
    ~UpdateTest() override;

    TForm4& form() const { return *Form4; }
    ui::headless::HeadlessBackend& backend() { return harness.backend; }

    // Manifest text: a section per entry with its version and, when urlBase is given, its
    // address urlBase + name. No entries: the one blocklist "unused", version 1.
    static std::string manifest(const std::vector<Entry>& entries, const std::string& urlBase);
    // Serves the manifest (addresses on this server) and every entry's file.
    void serve(const std::vector<Entry>& entries);
    // The local manifest with these versions (addresses are never read from it).
    void writeLocalManifest(const std::vector<Entry>& entries);
    // settings.dat selecting exactly these names.
    void select(const std::vector<std::string>& names);

    // The preparation (as the window's showing runs it), then the loop until the check
    // has ended.
    void prepareAndWait();
    // The start alone (Button1Click from code), then the loop until the check has ended.
    void startAndWait();
    void waitForCheck();

    // A stall timeout of a second, for a test that waits for it: its server stalls for good,
    // so load can make it neither fire early nor late.
    static void shortStallTimeout();
    // True when the route stalls until the server is released or ends.
    static bool stallsForGood(const zr::test::FaultRoute& route) {
        return (route.stallBeforeHeaders || route.stallAtByte >= 0) && route.stallFor.count() == 0;
    }

    std::vector<std::string> log() const { return form().Memo1.lines(); }
    // Hidden download files left in blocklists.
    std::vector<std::string> partialFiles() const;
    std::size_t manifestRequests() const {
        return server.requestCount("/blocklists/versions.zusf");
    }

    zr::test::TempAppFolder folder;
    zr::test::FaultServer server;
    RecordingShell shell;
    ui::headless::Harness harness;
    std::unique_ptr<app::WindowSet> windows;
};

}  // namespace zr::update::test
