#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_app_folder.h"
#include "ui/headless/driver.h"
#include "ui/headless/headless_backend.h"
#include "ui/ui.h"

namespace zr::settings::test {

// Makes a folder refuse every change of its entries, also for root (who ignores
// permission bits): the immutable attribute where the file system has it, else the
// mode bits when not running as root. ok() tells whether either worked.
// On Windows: an access rule on the folder that denies adding and deleting entries to
// everyone, and the read-only attribute on each file in it. Wine turns the rule into mode
// bits, which bind no one when the tests run as root; the attribute refuses a replacement
// of the file there too. ok() tells whether the rule or the attributes were set.
class ReadOnlyFolder {
  public:
    explicit ReadOnlyFolder(std::filesystem::path folder);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    bool ok() const;

  private:
    std::filesystem::path folder_;
#ifdef _WIN32
    void* savedSecurity_ = nullptr;  // the folder's rules before, to put back
    bool ruleSet_ = false;
    std::vector<std::filesystem::path> readOnlyFiles_;
#else
    bool immutable_ = false;
    bool chmodded_ = false;
#endif
};

// The autostart entry of this system as a test sees it. On Linux the entry is the XDG file
// under the test's private XDG_CONFIG_HOME, so each test starts without one. On Windows it
// is the Run value in the user's registry, which every program of the Wine prefix shares:
// the value (and the Run key, when it holds nothing else) is taken away for the test and
// everything is put back as it was found when the test ends.
class TestAutostart {
  public:
    explicit TestAutostart(const zr::test::TempAppFolder& folder);
    ~TestAutostart();
    TestAutostart(const TestAutostart&) = delete;
    TestAutostart& operator=(const TestAutostart&) = delete;

    // The place of the entry: the autostart folder, the Run key.
    bool placeExists() const;
    // Whether the place was made during the test. A Run key that held other programs'
    // values stays through the test and was not made by it.
    bool placeMade() const;
    bool entryExists() const;
    // The file's content, the value's data (UTF-8); "" when there is no entry.
    std::string text() const;
    // An entry written by someone else, holding `text`.
    void put(const std::string& text) const;
    void remove() const;
    // Whether the entry starts `program`: the Exec line of the file, the whole value.
    bool starts(const std::string& program) const;
    // Makes the place impossible to open for writing: a file where the autostart folder
    // should be; a rule on the Run key that denies setting values.
    void block();

  private:
#ifdef _WIN32
    bool keyExisted_ = false;
    bool keyRemoved_ = false;
    std::optional<unsigned long> savedType_;
    std::vector<unsigned char> savedData_;
    std::vector<unsigned char> savedSecurity_;  // the Run key's rules before block()
#else
    std::filesystem::path file_;
#endif
};

// A fresh application folder with private HOME and XDG_CONFIG_HOME, the headless
// backend, the program's context pointing at them, and the five windows of start-up.
class SettingsTest : public ::testing::Test {
  protected:
    SettingsTest();
    ~SettingsTest() override;

    void start();
    void stop();

    // settings.dat as it is on disk ("" when missing).
    std::string settingsText() const;
    // Identity of settings.dat's content on disk: a write replaces the file, so an
    // unchanged stamp means nothing was written.
    std::string settingsStamp() const;
    std::string autostartText() const { return autostart.text(); }
    // The texts of the error boxes shown so far.
    std::vector<std::string> errorBoxes() const;
    // A local manifest naming these blocklists, in this order.
    void writeManifest(const std::vector<std::string>& names) const;

    zr::test::TempAppFolder folder;
    TestAutostart autostart{folder};
    ui::headless::HeadlessBackend backend;
    std::unique_ptr<ui::Application> application;
    ui::headless::Driver user;
    std::string exePath;
    bool started = false;
};

}  // namespace zr::settings::test
