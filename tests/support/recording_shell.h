#pragma once

#include <string>
#include <vector>

#include "platform/shell.h"

// The desktop shell of the tests that run the program's windows. Opening an address or a
// folder is only recorded: no browser or file manager starts. Moving to the Trash is
// recorded and done for real by the command line's shell, into the Trash of the test's
// private XDG_DATA_HOME (see TempAppFolder) or, on Windows, the recycle bin, so that a
// test sees the files leave the application folder.
//
// Header only: the support library links no program code, the tests that use a shell do.
namespace zr::test {

class RecordingShell : public platform::Shell {
  public:
    bool openUrl(const std::string& url) override {
        calls.push_back("open " + url);
        return true;
    }
    bool exploreFolder(const std::string& path) override {
        calls.push_back("explore " + path);
        return true;
    }
    bool moveToTrash(const std::string& path) override {
        calls.push_back("trash " + path);
        return platform::systemShell().moveToTrash(path);
    }

    // "open <url>", "explore <path>" and "trash <path>", in order.
    std::vector<std::string> calls;
};

}  // namespace zr::test
