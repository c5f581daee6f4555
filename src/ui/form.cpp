/*
 * Implements top-level windows: their properties, showing, hiding, modal runs and closing. Setters
 * share one pattern: an unchanged value does nothing, a changed one is stored and reported to the
 * backend as one Property. showModal disables the active forms, shows the form, then waits on the
 * backend until a modal result is set, the form is hidden or the application ends; ModalScope
 * restores the modal flag, visibility and the disabled forms on every way out. Components add and
 * remove themselves in the form's list, which the lookups scan in creation order.
 */
#include "ui/form.h"

#include "ui/application.h"
#include "ui/backend_access.h"
#include "ui/control.h"

#include <algorithm>
#include <stdexcept>

namespace zr::ui {

namespace {

// Undoes what showModal set up, also when its loop is left by an exception (a test
// harness signal): the form hides, stops being modal, and the forms it disabled are
// enabled again.
class ModalScope {
  public:
    ModalScope(Form& form, bool& modal, std::vector<Form*> disabled)
        : form_(form), modal_(modal), disabled_(std::move(disabled)) {
        modal_ = true;
    }
    // modal_ is cleared before hide(), so hide() does not wake a loop that has already ended, and
    // the disabled forms are enabled only once this form is hidden.
    ~ModalScope() {
        modal_ = false;
        form_.hide();
        Application::enableForms(disabled_);
    }
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

  private:
    Form& form_;
    bool& modal_;
    std::vector<Form*> disabled_;
};

}  // namespace

// Registration and formCreated happen only inside a running application; the destructor undoes
// them in reverse order, again only when an application exists.
Form::Form(std::string name) : name_(std::move(name)) {
    if (Application::exists()) {
        Application::instance().registerForm(this);
        Application::instance().backend().formCreated(*this);
    }
}

Form::~Form() {
    if (Application::exists()) {
        Application::instance().backend().formDestroyed(*this);
        Application::instance().unregisterForm(this);
    }
}

void Form::notify(Property property) {
    if (Backend* backend = detail::backend()) {
        backend->formChanged(*this, property);
    }
}

void Form::setCaption(std::string caption) {
    if (caption_ == caption) return;
    caption_ = std::move(caption);
    notify(Property::Caption);
}

void Form::setClientSize(int width, int height) {
    if (clientWidth_ == width && clientHeight_ == height) return;
    clientWidth_ = width;
    clientHeight_ = height;
    notify(Property::Geometry);
}

void Form::setBorderStyle(BorderStyle style) {
    if (borderStyle_ == style) return;
    borderStyle_ = style;
    notify(Property::Style);
}

void Form::setBorderIcons(BorderIcons icons) {
    if (borderIcons_ == icons) return;
    borderIcons_ = icons;
    notify(Property::Style);
}

void Form::setPosition(FormPosition position) {
    if (position_ == position) return;
    position_ = position;
    notify(Property::Style);
}

void Form::setFont(Font font) {
    if (font_ == font) return;
    font_ = std::move(font);
    notify(Property::Font);
}

void Form::setIconData(std::string bytes) {
    if (iconData_ == bytes) return;
    iconData_ = std::move(bytes);
    notify(Property::Picture);
}

void Form::setMenu(MainMenu* menu) {
    if (menu_ == menu) return;
    menu_ = menu;
    notify(Property::Menu);
}

void Form::setPopupMenu(PopupMenu* menu) {
    if (popupMenu_ == menu) return;
    popupMenu_ = menu;
    notify(Property::PopupMenu);
}

void Form::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    notify(Property::Enabled);
}

void Form::setWindowState(WindowState state) {
    if (windowState_ == state) return;
    windowState_ = state;
    notify(Property::WindowState);
}

void Form::show() {
    if (visible_) {
        bringToFront();
        return;
    }
    if (showing_) {
        return;  // asked again by its own onShow: it is on its way
    }
    // A failure in onShow is reported and does not stop the form from showing.
    showing_ = true;
    // onShow runs through the application's dispatch; anything that still escapes clears showing_
    // and is rethrown, leaving the form hidden.
    try {
        detail::dispatch([this] {
            if (onShow) onShow();
        });
    } catch (...) {
        showing_ = false;
        throw;
    }
    showing_ = false;
    if (visible_) {
        return;  // a nested loop in onShow showed it already
    }
    // The backend hears of the change only after onShow has run, as its interface promises.
    visible_ = true;
    if (Backend* backend = detail::backend()) {
        backend->formVisibilityChanged(*this);
    }
}

void Form::hide() {
    if (!visible_) return;
    visible_ = false;
    if (Backend* backend = detail::backend()) {
        backend->formVisibilityChanged(*this);
        // Hiding a modal form is an end condition of showModal's loop, so a blocked waitForEvents
        // is woken to re-check it.
        if (modal_) backend->wakeUp();
    }
}

void Form::setVisible(bool visible) {
    if (visible) {
        show();
    } else {
        hide();
    }
}

ModalResult Form::showModal() {
    // showing_ counts too: a form whose onShow is running cannot be made modal.
    if (visible_ || showing_) {
        throw std::runtime_error("Cannot make a visible window modal");
    }
    Application& application = Application::instance();
    // Reset so that a result left from an earlier showing does not end this loop at once.
    modalResult_ = ModalResult::None;
    // The active forms are disabled before show(), so onShow already runs with them disabled;
    // ModalScope sets modal_ now and undoes everything when this function leaves, normally or by
    // exception.
    ModalScope scope(*this, modal_, application.disableActiveForms(this));
    show();
    // Names the loop for diagnostics: caption "Options" and name "Form2" give "Options (Form2)";
    // an empty caption gives just "Form2".
    const std::string owner = caption_.empty() ? name_ : caption_ + " (" + name_ + ")";
    // Each wakeup re-checks all three end conditions; leaving by hiding or by termination without
    // a result yields Cancel below.
    while (modalResult_ == ModalResult::None && visible_ && !application.terminated()) {
        application.backend().waitForEvents(owner);
    }
    if (modalResult_ == ModalResult::None) {
        modalResult_ = ModalResult::Cancel;
    }
    return modalResult_;
}

void Form::close() {
    bool canClose = true;
    if (onCloseQuery) {
        onCloseQuery(canClose);
    }
    if (!canClose) {
        return;
    }
    // A modal form is not hidden here: Cancel ends its loop and ModalScope hides it; the main form
    // ends the application instead of hiding.
    if (modal_) {
        setModalResult(ModalResult::Cancel);
    } else if (Application::exists() && Application::instance().mainForm() == this) {
        Application::instance().terminate();
    } else {
        hide();
    }
}

void Form::bringToFront() {
    if (Backend* backend = detail::backend()) {
        backend->formBroughtToFront(*this);
    }
}

void Form::minimize() {
    // The state is set and reported before onMinimize runs, so the handler already sees Minimized.
    setWindowState(WindowState::Minimized);
    if (onMinimize) {
        onMinimize();
    }
}

// None is stored without a wakeup, since it cannot end a modal loop.
void Form::setModalResult(ModalResult result) {
    modalResult_ = result;
    if (result != ModalResult::None) {
        if (Backend* backend = detail::backend()) {
            backend->wakeUp();
        }
    }
}

std::vector<Control*> Form::controls() const {
    std::vector<Control*> result;
    for (Component* component : components_) {
        if (auto* control = dynamic_cast<Control*>(component)) {
            result.push_back(control);
        }
    }
    return result;
}

// Returns nullptr both when no component has the name and when the first one with it is not a
// Control.
Control* Form::findControl(const std::string& name) const {
    return dynamic_cast<Control*>(findComponent(name));
}

Component* Form::findComponent(const std::string& name) const {
    for (Component* component : components_) {
        if (component->name() == name) {
            return component;
        }
    }
    return nullptr;
}

void Form::addComponent(Component* component) {
    components_.push_back(component);
}

void Form::removeComponent(Component* component) {
    // Removes every entry equal to the pointer, so none is left dangling after the component is
    // destroyed.
    components_.erase(std::remove(components_.begin(), components_.end(), component),
                      components_.end());
}

}  // namespace zr::ui
