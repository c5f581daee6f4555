// The desktop program: the tray icon, the five windows, the event loop on Qt.

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "app/context.h"
#include "app/names.h"
#include "app/window_set.h"
#include "build_settings.h"
#include "data/paths.h"
#include "platform/autostart.h"
#include "platform/resources.h"
#include "ui/application.h"
#include "ui/qt/qt_backend.h"
#include "update/manifest_signature.h"

namespace {

// The update server is the build setting. The end-to-end tests build this same file a
// second time, naming their own server at compile time; the program reads no switch.
#ifdef ZR_UPDATE_HOST_OVERRIDE
constexpr const char* kUpdateHost = ZR_UPDATE_HOST_OVERRIDE;
#else
constexpr const char* kUpdateHost = zr::build::kUpdateHost;
#endif

constexpr const char* kNoDesktop =
    "zodaraziz: no desktop to show its tray icon and windows on (neither DISPLAY nor "
    "WAYLAND_DISPLAY is set).\n"
    "Start it inside a graphical session, or use the command line program instead:\n"
    "  zodaraziz-cli check    runs an update check\n"
    "  zodaraziz-cli status   shows the blocklists and their state\n";

constexpr const char* kHelp =
    "Usage: zodaraziz [--help | --version]\n"
    "\n"
    "Zu Rodidaziz Uzovavu: sits in the notification area and keeps the firewall's\n"
    "blocklists up to date from the update server.\n"
    "\n"
    "Its files (settings.dat, versions.zusf, temp/ and blocklists/, which the firewall\n"
    "reads) live in the folder of this program when it may write there, otherwise in\n"
    "$XDG_DATA_HOME/zodaraziz (by default ~/.local/share/zodaraziz).\n"
    "'zodaraziz-cli where' prints the folder; the main window's \"Open a folder with\n"
    "blocklists\" opens its blocklists.\n";

}  // namespace

int main(int argc, char** argv) {
    namespace qt = zr::ui::qt;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("zodaraziz %s\n", zr::build::kVersion);
            return 0;
        }
    }
    if (!qt::desktopAvailable()) {
        std::fputs(kNoDesktop, stderr);
        return 1;
    }
    qt::prepareRuntimeDir();
    std::unique_ptr<zr::ui::Backend> backend = qt::createQtBackend(argc, argv);
    qt::setApplicationIcon(*backend,
                           std::string(zr::platform::resourceData(zr::app::kIconResource)));

    zr::app::Context& context = zr::app::context();
    context.exePath = zr::data::executablePath();
    context.appFolder = zr::data::applicationFolder();
    context.updateHost = kUpdateHost;
    context.manifestPublicKeys = zr::update::splitKeyList(zr::build::kManifestPublicKeys);
    context.shell = &qt::qtShell();
    context.autostart = &zr::platform::xdgAutostart();

    int exitCode = 0;
    {
        zr::ui::Application application(*backend);
        application.setTitle(zr::app::kProductName);
        // Logout, shutdown and SIGTERM: the main window is asked, then the program ends.
        qt::routeSessionEnd(*backend);
#ifdef ZR_E2E_SNAPSHOTS
        // The end-to-end tests' build: what the windows show, on SIGUSR1.
        qt::writeSnapshotsOnSignal(*backend, context.appFolder + "e2e-snapshot.txt");
        qt::takeInputOnSignal(*backend, context.appFolder + "e2e-input.txt");
#endif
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
