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
class ReadOnlyFolder {
  public:
    explicit ReadOnlyFolder(std::filesystem::path folder);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    bool ok() const { return immutable_ || chmodded_; }

  private:
    std::filesystem::path folder_;
    bool immutable_ = false;
    bool chmodded_ = false;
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
    std::filesystem::path autostartFile() const;
    std::string autostartText() const;
    // The texts of the error boxes shown so far.
    std::vector<std::string> errorBoxes() const;
    // A local manifest naming these blocklists, in this order.
    void writeManifest(const std::vector<std::string>& names) const;

    zr::test::TempAppFolder folder;
    ui::headless::HeadlessBackend backend;
    std::unique_ptr<ui::Application> application;
    ui::headless::Driver user;
    std::string exePath;
    bool started = false;
};

}  // namespace zr::settings::test
