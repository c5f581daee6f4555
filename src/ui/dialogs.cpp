#include "ui/dialogs.h"

#include "ui/application.h"

namespace zr::ui {

SaveDialog::SaveDialog(Form& owner, std::string name) : Component(owner, std::move(name)) {}

std::optional<std::string> SaveDialog::execute() {
    // Modal like a message box: the active forms are disabled while it is open.
    Application& application = Application::instance();
    const std::vector<Form*> disabled = application.disableActiveForms(nullptr);
    try {
        auto chosen = application.backend().executeSaveDialog(*this);
        Application::enableForms(disabled);
        return chosen;
    } catch (...) {
        Application::enableForms(disabled);
        throw;
    }
}

}  // namespace zr::ui
