#include "app/context.h"

#include "build_settings.h"
#include "data/paths.h"

namespace zr::app {

Context& context() {
    static Context instance;
    // Whatever an entry point or a test has set stays; the rest comes from the running
    // executable and the build settings.
    if (instance.exePath.empty()) instance.exePath = data::executablePath();
    if (instance.appFolder.empty()) instance.appFolder = data::applicationFolder();
    if (instance.updateHost.empty()) instance.updateHost = build::kUpdateHost;
    return instance;
}

}  // namespace zr::app
