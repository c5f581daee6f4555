/*
 * Implements the shared settings fixture and two platform helpers. ReadOnlyFolder makes a folder
 * refuse changes while it lives, undoes that in its destructor, and ok reports whether anything
 * took effect. On Windows, TestAutostart saves the user's Run value, clears it for the test and
 * puts it back on destruction; on Linux it points at the desktop file under the test's config
 * home. On both platforms it reads, writes, removes and blocks that entry. SettingsTest points the
 * app context at the temporary folder and headless backend; start and stop wrap app start-up and
 * shut-down; the other helpers read settings.dat, its identity stamp, error boxes, and write a
 * manifest.
 */
#include "settings_fixture.h"
#include "platform/files.h"

#ifdef _WIN32
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <cstring>

#include "platform/win32/win32_text.h"
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <fstream>
#include <sstream>

#include "app/context.h"
#include "app/window_set.h"
#include "platform/autostart.h"

namespace zr::settings::test {

#ifdef _WIN32

namespace {

// The Run key, open while this lives.
class Key {
  public:
    Key() = default;
    // Closing in the destructor releases the handle on every early return of the helpers below.
    ~Key() { close(); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    // The key as it is: false when missing or refused.
    bool open(REGSAM access) {
        // Closing first means reopening with other access never leaks the previous handle.
        close();
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, platform::kRunKey, 0, access, &key_) ==
            ERROR_SUCCESS) {
            return true;
        }
        // Reset after a failure so get() is null whenever the key is not open.
        key_ = nullptr;
        return false;
    }
    // The key, made when missing.
    bool create(REGSAM access) {
        close();
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, platform::kRunKey, 0, nullptr,
                              REG_OPTION_NON_VOLATILE, access, nullptr, &key_,
                              nullptr) == ERROR_SUCCESS) {
            return true;
        }
        key_ = nullptr;
        return false;
    }
    void close() {
        if (key_ != nullptr) ::RegCloseKey(key_);
        key_ = nullptr;
    }
    HKEY get() const { return key_; }
    // The entry's type and bytes; none when there is no entry.
    std::optional<DWORD> value(std::vector<unsigned char>& data) const {
        // The first query passes no buffer and only learns the type and size.
        DWORD type = 0;
        DWORD size = 0;
        if (::RegQueryValueExW(key_, platform::kRunValueName, nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS) {
            return std::nullopt;
        }
        data.assign(size, 0);
        if (::RegQueryValueExW(key_, platform::kRunValueName, nullptr, &type, data.data(), &size) !=
            ERROR_SUCCESS) {
            return std::nullopt;
        }
        // Trimmed to the size reported by the second query, in case it is smaller.
        data.resize(size);
        return type;
    }
    // No values and no subkeys.
    bool empty() const {
        DWORD subkeys = 0;
        DWORD values = 0;
        // A failed info query counts as not empty, so callers never delete a key they could not
        // inspect.
        return ::RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                  &values, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
               subkeys == 0 && values == 0;
    }

  private:
    HKEY key_ = nullptr;
};

}  // namespace

ReadOnlyFolder::ReadOnlyFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
    PACL before = nullptr;
    PSECURITY_DESCRIPTOR saved = nullptr;
    // saved receives a descriptor that owns the original DACL and is kept for the destructor to
    // restore and free.
    if (::GetNamedSecurityInfoW(folder_.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &before, nullptr, &saved) == ERROR_SUCCESS) {
        savedSecurity_ = saved;
        BYTE everyone[SECURITY_MAX_SID_SIZE] = {};
        DWORD size = sizeof everyone;
        EXPLICIT_ACCESSW deny{};
        // Everyone is denied adding files and subfolders and deleting children, without
        // inheritance, so files already there stay readable.
        deny.grfAccessPermissions = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD;
        deny.grfAccessMode = DENY_ACCESS;
        deny.grfInheritance = NO_INHERITANCE;
        deny.Trustee.TrusteeForm = TRUSTEE_IS_SID;
        deny.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
        deny.Trustee.ptstrName = reinterpret_cast<LPWSTR>(everyone);
        PACL after = nullptr;
        if (::CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size) &&
            ::SetEntriesInAclW(1, &deny, before, &after) == ERROR_SUCCESS) {
            // ruleSet_ is true only when the changed DACL was applied; the destructor restores the
            // DACL only then.
            ruleSet_ = ::SetNamedSecurityInfoW(const_cast<wchar_t*>(folder_.c_str()),
                                               SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                               nullptr, after, nullptr) == ERROR_SUCCESS;
            ::LocalFree(after);
        }
    }
    std::error_code error;
    // The error code turns a missing folder into no entries instead of an exception. Only plain
    // files whose attribute was actually set are remembered, so the destructor clears only what
    // this changed.
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
        const DWORD attributes = ::GetFileAttributesW(entry.path().c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            continue;
        }
        if (::SetFileAttributesW(entry.path().c_str(), attributes | FILE_ATTRIBUTE_READONLY)) {
            readOnlyFiles_.push_back(entry.path());
        }
    }
}

ReadOnlyFolder::~ReadOnlyFolder() {
    for (const std::filesystem::path& file : readOnlyFiles_) {
        const DWORD attributes = ::GetFileAttributesW(file.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            ::SetFileAttributesW(file.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
        }
    }
    if (savedSecurity_ != nullptr) {
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        PACL before = nullptr;
        // When present is false the saved descriptor had no DACL, so null is written back.
        if (ruleSet_ &&
            ::GetSecurityDescriptorDacl(savedSecurity_, &present, &before, &defaulted)) {
            ::SetNamedSecurityInfoW(const_cast<wchar_t*>(folder_.c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    present ? before : nullptr, nullptr);
        }
        ::LocalFree(savedSecurity_);
    }
}

bool ReadOnlyFolder::ok() const {
    // Either the deny rule or at least one read-only file counts as success.
    return ruleSet_ || !readOnlyFiles_.empty();
}

TestAutostart::TestAutostart(const zr::test::TempAppFolder&) {
    Key key;
    // The Run value's type and bytes are saved, with no type when there was no value, and then
    // deleted so every test starts without an entry.
    keyExisted_ = key.open(KEY_QUERY_VALUE | KEY_SET_VALUE);
    if (!keyExisted_) return;
    savedType_ = key.value(savedData_);
    ::RegDeleteValueW(key.get(), platform::kRunValueName);
    // A key that held nothing else goes for the test, so that the settings load's making
    // of it shows; it is made again at the end.
    if (key.empty()) {
        key.close();
        keyRemoved_ = ::RegDeleteKeyW(HKEY_CURRENT_USER, platform::kRunKey) == ERROR_SUCCESS;
    }
}

TestAutostart::~TestAutostart() {
    // The key's security is restored first, because block() may have left a DACL that refuses
    // setting values.
    Key key;
    if (!savedSecurity_.empty() && key.open(WRITE_DAC)) {
        ::RegSetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, savedSecurity_.data());
    }
    if (keyExisted_) {
        // The key may have been deleted by the constructor, so it is made again; if that fails
        // nothing else can be restored.
        if (!key.create(KEY_SET_VALUE)) return;
        if (savedType_) {
            ::RegSetValueExW(key.get(), platform::kRunValueName, 0, *savedType_, savedData_.data(),
                             static_cast<DWORD>(savedData_.size()));
        } else {
            ::RegDeleteValueW(key.get(), platform::kRunValueName);
        }
    } else if (key.open(KEY_QUERY_VALUE | KEY_SET_VALUE)) {
        ::RegDeleteValueW(key.get(), platform::kRunValueName);
        // When the key did not exist at the start, only a key that the test left empty is deleted.
        if (key.empty()) {
            key.close();
            ::RegDeleteKeyW(HKEY_CURRENT_USER, platform::kRunKey);
        }
    }
}

bool TestAutostart::placeExists() const {
    Key key;
    return key.open(KEY_QUERY_VALUE);
}

bool TestAutostart::placeMade() const {
    // A key the user already had, and that was kept, is not counted as made by the test. For
    // example, keyExisted_ true and keyRemoved_ false give false even though the key exists.
    return placeExists() && !(keyExisted_ && !keyRemoved_);
}

bool TestAutostart::entryExists() const {
    Key key;
    std::vector<unsigned char> data;
    return key.open(KEY_QUERY_VALUE) && key.value(data).has_value();
}

std::string TestAutostart::text() const {
    Key key;
    std::vector<unsigned char> data;
    if (!key.open(KEY_QUERY_VALUE) || !key.value(data)) return {};
    // The value is read as UTF-16; an odd trailing byte is dropped by the division, and trailing
    // terminators are stripped.
    std::wstring wide(data.size() / sizeof(wchar_t), L'\0');
    std::memcpy(wide.data(), data.data(), wide.size() * sizeof(wchar_t));
    while (!wide.empty() && wide.back() == L'\0') wide.pop_back();
    return platform::win32::narrow(wide);
}

void TestAutostart::put(const std::string& text) const {
    Key key;
    ASSERT_TRUE(key.create(KEY_SET_VALUE));
    const std::wstring data = platform::win32::widen(text);
    // The size includes the terminating null.
    ASSERT_EQ(::RegSetValueExW(key.get(), platform::kRunValueName, 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(data.c_str()),
                               static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

void TestAutostart::remove() const {
    Key key;
    if (key.open(KEY_SET_VALUE)) ::RegDeleteValueW(key.get(), platform::kRunValueName);
}

bool TestAutostart::starts(const std::string& program) const {
    // Compares against runValueData, so whatever quoting that function adds is expected exactly.
    return text() == platform::runValueData(program);
}

void TestAutostart::block() {
    Key key;
    ASSERT_TRUE(key.create(READ_CONTROL | WRITE_DAC));
    DWORD size = 0;
    ::RegGetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, nullptr, &size);
    std::vector<unsigned char> before(size);
    ASSERT_EQ(::RegGetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, before.data(), &size),
              ERROR_SUCCESS);
    // Everyone may do everything but set values.
    PSECURITY_DESCRIPTOR denying = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
        L"D:(D;;0x0002;;;WD)(A;;KA;;;WD)", SDDL_REVISION_1, &denying, nullptr));
    const LONG status = ::RegSetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, denying);
    ::LocalFree(denying);
    ASSERT_EQ(status, ERROR_SUCCESS);
    // Saved only after every step succeeded, so a failed block leaves the destructor not touching
    // the key's security.
    savedSecurity_ = std::move(before);
}

#else

namespace {

// Opens the directory and reads its flags, then sets or clears the immutable flag. Returns false
// if the open or either ioctl fails, for instance on a file system without these flags.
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
    // Permission bits stop an ordinary user, but root ignores them, so for root only the immutable
    // flag works.
    if (::geteuid() != 0) {
        chmodded_ = ::chmod(folder_.c_str(), 0555) == 0;
    } else {
        immutable_ = setImmutable(folder_, true);
    }
}

ReadOnlyFolder::~ReadOnlyFolder() {
    if (immutable_) setImmutable(folder_, false);
    // The mode goes back to a fixed 0755, whatever it was before.
    if (chmodded_) ::chmod(folder_.c_str(), 0755);
}

bool ReadOnlyFolder::ok() const {
    return immutable_ || chmodded_;
}

TestAutostart::TestAutostart(const zr::test::TempAppFolder& folder)
    : file_(folder.configHome() / "autostart" / "zu-rodidaziz-uzovavu.desktop") {}

TestAutostart::~TestAutostart() = default;

bool TestAutostart::placeExists() const {
    return std::filesystem::is_directory(file_.parent_path());
}

bool TestAutostart::placeMade() const {
    // The config home belongs to the test alone, so any autostart folder there was made during the
    // test.
    return placeExists();
}

bool TestAutostart::entryExists() const {
    return std::filesystem::exists(file_);
}

std::string TestAutostart::text() const {
    std::ifstream in(file_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void TestAutostart::put(const std::string& text) const {
    std::filesystem::create_directories(file_.parent_path());
    std::ofstream(file_) << text;
}

void TestAutostart::remove() const {
    std::filesystem::remove(file_);
}

bool TestAutostart::starts(const std::string& program) const {
    // Matches an Exec line holding the program in plain quotes, so it only recognises paths that
    // need no escaping.
    return text().find("\nExec=\"" + program + "\"\n") != std::string::npos;
}

void TestAutostart::block() {
    // A file put where the folder belongs, before the folder exists, makes every later attempt to
    // create the entry fail.
    std::ofstream(file_.parent_path()) << "a file, not a folder";
}

#endif

SettingsTest::SettingsTest()
    : application(std::make_unique<ui::Application>(backend)),
      exePath(folder.path() + "zodaraziz") {
    // Points the app at the temporary folder and a program path inside it.
    app::Context& context = app::context();
    context.appFolder = folder.path();
    context.exePath = exePath;
#ifdef _WIN32
    context.autostart = &platform::registryAutostart();
#else
    context.autostart = &platform::xdgAutostart();
#endif
    context.autostartTarget.clear();
    // exeName comes from the real file name of the running test binary.
    context.exeName = std::filesystem::path(platform::executablePath()).filename().string();
    // Error boxes are acknowledged; a question nobody scripted leaves its loop stuck.
    backend.answerBoxes([](const ui::MessageBoxSpec& spec) -> std::optional<ui::MessageButton> {
        if (spec.buttons == ui::MessageButtons::Ok) return ui::MessageButton::Ok;
        return std::nullopt;
    });
}

SettingsTest::~SettingsTest() {
    // Shut down before the application object goes, so shutDown still has it.
    stop();
    application.reset();
    app::Context& context = app::context();
    context.autostart = nullptr;
    context.exePath.clear();
    // exeName goes back to its default value rather than being left empty.
    context.exeName = "zodaraziz";
}

void SettingsTest::start() {
    app::startUp();
    started = true;
}

void SettingsTest::stop() {
    // Calling this without start(), or twice, does nothing more.
    if (started) app::shutDown();
    started = false;
}

std::string SettingsTest::settingsText() const {
    return folder.exists("settings.dat") ? folder.read("settings.dat") : std::string();
}

std::string SettingsTest::settingsStamp() const {
    // The stamp combines file identity, size and write and change times, so any rewrite changes
    // it, even one with the same bytes; with no file it is "missing".
    std::ostringstream stamp;
#ifdef _WIN32
    platform::win32::Handle file(
        ::CreateFileW(folder.file("settings.dat").c_str(), FILE_READ_ATTRIBUTES,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO times{};
    if (!file.valid() || !::GetFileInformationByHandle(file.get(), &info) ||
        !::GetFileInformationByHandleEx(file.get(), FileBasicInfo, &times, sizeof times)) {
        return "missing";
    }
    stamp << info.nFileIndexHigh << ':' << info.nFileIndexLow << '/' << info.nFileSizeHigh << ':'
          << info.nFileSizeLow << '/' << times.LastWriteTime.QuadPart << '/'
          << times.ChangeTime.QuadPart;
#else
    struct stat info {};
    if (::stat(folder.file("settings.dat").c_str(), &info) != 0) return "missing";
    stamp << info.st_ino << '/' << info.st_size << '/' << info.st_mtim.tv_sec << '.'
          << info.st_mtim.tv_nsec << '/' << info.st_ctim.tv_sec << '.' << info.st_ctim.tv_nsec;
#endif
    return stamp.str();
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
        // Each name becomes a section with the same version and a url ending in that name, with
        // CRLF line ends.
        text += "[" + name + "]\r\nversion=201203231\r\nurl=http://127.0.0.1:9/" + name + "\r\n";
    }
    folder.write("versions.zusf", text);
}

}  // namespace zr::settings::test
