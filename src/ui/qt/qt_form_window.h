#pragma once

#include <QMenuBar>
#include <QWidget>

#include <unordered_map>
#include <vector>

#include "ui/form.h"

namespace zr::ui::qt {

class ControlView;
class QtBackend;

// Raises a top-level window and gives it the focus (where the platform can raise).
void raiseAndActivate(QWidget& window);

// The top-level window of a form: the main menu bar above a client area of exactly the
// designed size, the controls at their designed places inside it. It is built from the
// model the first time it is needed and then kept in step with it. The window itself
// never decides anything: its close box, minimize button and keys ask the model.
class FormWindow final : public QWidget {
  public:
    FormWindow(QtBackend& backend, Form& form);
    ~FormWindow() override;
    FormWindow(const FormWindow&) = delete;
    FormWindow& operator=(const FormWindow&) = delete;

    // nullptr once the model form is gone (the window only waits to be deleted).
    Form* form() const { return form_; }
    void detach();

    // Creates the widgets of every control that has none yet.
    void build();
    ControlView* view(const Control& control) const;
    QWidget& client() { return *client_; }
    QMenuBar* menuBar() const { return menuBar_; }
    // Whether the model keeps the window from taking input (a modal loop runs elsewhere).
    bool blocked() const { return form_ == nullptr || !form_->enabled(); }

    void controlChanged(Control& control, Property property, int index);
    void controlDestroyed(Control& control);
    void formChanged(Property property);
    void visibilityChanged();
    void bringToFront();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    ControlView* ensureView(Control& control);
    void applyFlags();
    void applySize();
    void applyMenu();
    void applyTabOrder();
    // The controls that take the Tab key, in the order it visits them.
    std::vector<QWidget*> tabChain() const;
    void applyIcon();
    void applyWindowState();
    void centre();
    void focusFirst();
    void clickButton(bool isDefault);

    QtBackend& backend_;
    Form* form_;
    QMenuBar* menuBar_ = nullptr;
    QWidget* client_ = nullptr;
    std::unordered_map<const Control*, ControlView*> views_;
    bool placed_ = false;
    bool syncingState_ = false;
};

}  // namespace zr::ui::qt
