// The desktop program on Windows: the tray icon, the five windows, the event loop on the
// Win32 API. A GUI-subsystem program: it opens no console and reads no switch.

#include <exception>
#include <memory>
#include <string>

#include "app/context.h"
#include "app/names.h"
#include "app/window_set.h"
#include "build_settings.h"
#include "data/paths.h"
#include "platform/autostart.h"
#include "platform/resources.h"
#include "platform/shell.h"
#include "ui/application.h"
#include "ui/win32/win32_backend.h"
#include "update/manifest_signature.h"

namespace {

// The update server is the build setting. The end-to-end tests build this same file a
// second time, naming their own server at compile time; the program reads no switch.
#ifdef ZR_UPDATE_HOST_OVERRIDE
constexpr const char* kUpdateHost = ZR_UPDATE_HOST_OVERRIDE;
#else
constexpr const char* kUpdateHost = zr::build::kUpdateHost;
#endif

}  // namespace

int main() {
    namespace win32 = zr::ui::win32;
    std::unique_ptr<zr::ui::Backend> backend = win32::createWin32Backend();
    win32::setApplicationIcon(*backend,
                              std::string(zr::platform::resourceData(zr::app::kIconResource)));

    zr::app::Context& context = zr::app::context();
    context.exePath = zr::data::executablePath();
    context.appFolder = zr::data::applicationFolder();
    // The version lookups name the program's own file.
    context.exeName = "zodaraziz.exe";
    context.updateHost = kUpdateHost;
    context.manifestPublicKeys = zr::update::splitKeyList(zr::build::kManifestPublicKeys);
    context.shell = &zr::platform::win32Shell();
    context.autostart = &zr::platform::registryAutostart();

    int exitCode = 0;
    {
        zr::ui::Application application(*backend);
        application.setTitle(zr::app::kProductName);
#ifdef ZR_E2E_SNAPSHOTS
        // The end-to-end tests' build: what the windows show, on request.
        win32::writeSnapshotsOnRequest(*backend, context.appFolder);
#endif
        // Logoff and shutdown reach the backend's hidden window (WM_QUERYENDSESSION,
        // WM_ENDSESSION), which hands them to the main window's handlers.
        try {
            zr::app::startUp();
            application.run();
        } catch (const std::exception& error) {
            // Only start-up can get here: the loop reports its own failures.
            application.showException(error);
            exitCode = 1;
        }
        zr::app::shutDown();
    }
    return exitCode;
}
