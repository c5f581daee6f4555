#include "app/context.h"
#include "platform/shell.h"
#include "update/form4.h"

namespace zr::update {

// Sends a folder with its contents to the Trash. The path is handed over whole, whatever
// its length.
bool TForm4::RecycleFolder(const std::string& path) {
    platform::Shell* shell = app::context().shell;
    return shell != nullptr && shell->moveToTrash(path);
}

}  // namespace zr::update
