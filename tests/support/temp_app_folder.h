#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A fresh temporary application folder for one test, with a private HOME,
// XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR (mode 0700) set in the environment
// while it lives. The previous environment is restored and everything is removed in
// the destructor (also after a test made parts of it read-only).
//
//   zr::test::TempAppFolder app;
//   app.write("settings.dat", "[security]\r\nlist=1\r\n");
//   EXPECT_EQ(app.read("blocklists/list"), "...");
//
// Layout under one temporary root:  app/  home/  home/.config/  home/.local/share/  runtime/
// Relative names may use '/' or '\'; both mean a folder separator here.
namespace zr::test {

class TempAppFolder {
  public:
    TempAppFolder();
    ~TempAppFolder();
    TempAppFolder(const TempAppFolder&) = delete;
    TempAppFolder& operator=(const TempAppFolder&) = delete;

    // The application folder, with a trailing '/', as the program names it.
    std::string path() const;
    const std::filesystem::path& folder() const { return app_; }
    const std::filesystem::path& root() const { return root_; }
    const std::filesystem::path& home() const { return home_; }
    const std::filesystem::path& configHome() const { return config_; }
    const std::filesystem::path& dataHome() const { return data_; }
    const std::filesystem::path& runtimeDir() const { return runtime_; }

    // The full path of a name inside the application folder.
    std::filesystem::path file(const std::string& relative) const;
    // Writes bytes exactly (folders created as needed); throws on failure.
    void write(const std::string& relative, const std::string& bytes) const;
    // The whole content; throws when the file cannot be read.
    std::string read(const std::string& relative) const;
    bool exists(const std::string& relative) const;
    // Names (not paths) of the entries of a folder, sorted; empty when it does not exist.
    std::vector<std::string> list(const std::string& relative = "") const;
    void makeFolder(const std::string& relative) const;

  private:
    void setEnv(const char* name, const std::filesystem::path& value);

    std::filesystem::path root_;
    std::filesystem::path app_;
    std::filesystem::path home_;
    std::filesystem::path config_;
    std::filesystem::path data_;
    std::filesystem::path runtime_;
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnv_;
};

}  // namespace zr::test
