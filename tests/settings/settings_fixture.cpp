#include "settings_fixture.h"
#include "platform/files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app/context.h"
#include "app/window_set.h"
#include "platform/autostart.h"

namespace zr::settings::test {

namespace {

bool setImmutable(const std::filesystem::path& folder, bool on) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

}  // namespace

ReadOnlyFolder::ReadOnlyFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
    if (::geteuid() != 0) {
        chmodded_ = ::chmod(folder_.c_str(), 0555) == 0;
    } else {
        immutable_ = setImmutable(folder_, true);
    }
}

ReadOnlyFolder::~ReadOnlyFolder() {
    if (immutable_) setImmutable(folder_, false);
    if (chmodded_) ::chmod(folder_.c_str(), 0755);
}

SettingsTest::SettingsTest()
    : application(std::make_unique<ui::Application>(backend)),
      exePath(folder.path() + "zodaraziz") {
    app::Context& context = app::context();
    context.appFolder = folder.path();
    context.exePath = exePath;
    context.autostart = &platform::xdgAutostart();
    context.autostartTarget.clear();
    context.exeName = std::filesystem::path(platform::executablePath()).filename().string();
    // Error boxes are acknowledged; a question nobody scripted leaves its loop stuck.
    backend.answerBoxes([](const ui::MessageBoxSpec& spec) -> std::optional<ui::MessageButton> {
        if (spec.buttons == ui::MessageButtons::Ok) return ui::MessageButton::Ok;
        return std::nullopt;
    });
}

SettingsTest::~SettingsTest() {
    stop();
    application.reset();
    app::Context& context = app::context();
    context.autostart = nullptr;
    context.exePath.clear();
    context.exeName = "zodaraziz";
}

void SettingsTest::start() {
    app::startUp();
    started = true;
}

void SettingsTest::stop() {
    if (started) app::shutDown();
    started = false;
}

std::string SettingsTest::settingsText() const {
    return folder.exists("settings.dat") ? folder.read("settings.dat") : std::string();
}

std::string SettingsTest::settingsStamp() const {
    struct stat info {};
    if (::stat(folder.file("settings.dat").c_str(), &info) != 0) return "missing";
    std::ostringstream stamp;
    stamp << info.st_ino << '/' << info.st_size << '/' << info.st_mtim.tv_sec << '.'
          << info.st_mtim.tv_nsec << '/' << info.st_ctim.tv_sec << '.' << info.st_ctim.tv_nsec;
    return stamp.str();
}

std::filesystem::path SettingsTest::autostartFile() const {
    return folder.configHome() / "autostart" / "zu-rodidaziz-uzovavu.desktop";
}

std::string SettingsTest::autostartText() const {
    std::ifstream in(autostartFile(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> SettingsTest::errorBoxes() const {
    std::vector<std::string> texts;
    for (const ui::headless::ShownBox& box : backend.boxes()) {
        if (box.spec.type == ui::MessageType::Error) texts.push_back(box.spec.text);
    }
    return texts;
}

void SettingsTest::writeManifest(const std::vector<std::string>& names) const {
    std::string text;
    for (const std::string& name : names) {
        text += "[" + name + "]\r\nversion=201203231\r\nurl=http://127.0.0.1:9/" + name + "\r\n";
    }
    folder.write("versions.zusf", text);
}

}  // namespace zr::settings::test
