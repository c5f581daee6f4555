#pragma once

#include <optional>
#include <string>

#include "ui/control.h"

namespace zr::ui {

class SaveDialog : public Component {
  public:
    SaveDialog(Form& owner, std::string name);
    std::string title;
    std::string fileName;
    std::string defaultExt;
    std::string filter;
    bool hideReadOnly = false;
    bool extensionDifferent = false;
    bool enableSizing = false;
    // Runs the dialog modally; the chosen full path, or nothing when cancelled.
    std::optional<std::string> execute();
};

}  // namespace zr::ui
