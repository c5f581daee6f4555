#include <string>
#include <vector>

#include "app/context.h"
#include "data/version.h"
#include "platform/error.h"
#include "platform/files.h"
#include "update/form4.h"

namespace zr::update {

namespace {

const char* const kStars = "**************************";

}  // namespace

// The saved log: a banner with the program's version, then every line of the log, each
// ended by CR LF. An existing file is replaced whole; a file that cannot be written is
// left as it was.
void TForm4::Savelogfile1Click() {
    std::vector<std::string> lines = {
        kStars,
        "*  Zu Rodidaziz Uzovavu  *",
        "*  Version: " + data::GetFileVersionString(app::context().exeName) + "      *",
        kStars,
    };
    lines.insert(lines.end(), Memo1.lines().begin(), Memo1.lines().end());

    const std::optional<std::string> path = SaveDialog1.execute();
    if (!path) return;
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    if (const int error = platform::writeFileAtomic(*path, bytes); error != 0) {
        throw Error("Cannot create file \"" + *path + "\". " + platform::errorText(error));
    }
}

}  // namespace zr::update
