/*
 * Checks, before each simulated user action, that a person could reach the target, and only then
 * hands the action to the application through run. Each public method builds its check from shared
 * helpers: controlProblem walks a control, its parents and then its form, formProblem covers a
 * form alone, and popupProblem searches for a usable place that offers a popup menu. A failed
 * check goes through refuse, which stores and prints the reason and returns false, so a method can
 * end with its result; a refused action dispatches nothing.
 */
#include "ui/headless/driver.h"

#include <iostream>

namespace zr::ui::headless {

namespace {

// Builds the "<control> of <form>" phrase used in refusal messages.
std::string describe(const Control& control) {
    return control.name() + " of " + control.owner().name();
}

// Hidden is checked before disabled, so a form that is both reports only hidden; the empty string
// means the form is usable.
std::string formProblem(const Form& form) {
    if (!form.visible()) return "its form " + form.name() + " is hidden";
    if (!form.enabled()) return "its form " + form.name() + " is disabled";
    return {};
}

std::string controlProblem(const Control& control) {
    // Walks from the control up through each parent until nullptr; the nearest hidden or disabled
    // one gives the reason, and the control itself is called "it".
    for (const Control* c = &control; c != nullptr; c = c->parent()) {
        const std::string who = c == &control ? "it" : c->name();
        if (!c->visible()) return who + " is hidden";
        if (!c->enabled()) return who + " is disabled";
    }
    // Only when the whole chain is usable does the owning form decide the result.
    return formProblem(control.owner());
}

template <typename Fn>
void run(Fn&& action) {
    // Every action goes through the application's dispatch instead of being called directly here.
    Application::instance().dispatch(std::forward<Fn>(action));
}

}  // namespace

// Returns false so a check can end with `return refuse(...)`; each call overwrites lastRefusal_,
// which keeps only the latest reason.
bool Driver::refuse(const std::string& what, const std::string& why) {
    lastRefusal_ = what + ": " + why;
    std::cerr << "headless: refused " << lastRefusal_ << std::endl;
    return false;
}

// The opposite sense of the public methods: true means refused, with the reason already stored as
// "using <control> of <form>: <problem>".
bool Driver::controlRefused(const Control& control) {
    const std::string problem = controlProblem(control);
    if (problem.empty()) return false;
    refuse("using " + describe(control), problem);
    return true;
}

// The five click overloads differ only in the control type they accept.
bool Driver::click(Button& button) {
    if (controlRefused(button)) return false;
    run([&] { button.click(); });
    return true;
}

bool Driver::click(CheckBox& box) {
    if (controlRefused(box)) return false;
    run([&] { box.click(); });
    return true;
}

bool Driver::click(Label& label) {
    if (controlRefused(label)) return false;
    run([&] { label.click(); });
    return true;
}

bool Driver::click(Image& image) {
    if (controlRefused(image)) return false;
    run([&] { image.click(); });
    return true;
}

bool Driver::click(Memo& memo) {
    if (controlRefused(memo)) return false;
    run([&] { memo.click(); });
    return true;
}

namespace {

// Why the user cannot open `menu` now (empty: they can).
std::string popupProblem(PopupMenu& menu) {
    const Form& form = menu.owner();
    // A tray icon showing this menu is tried first; a hidden icon or a missing tray does not
    // refuse, it only lets the search go on to the form and its controls.
    for (Component* component : form.components()) {
        if (auto* icon = dynamic_cast<TrayIcon*>(component)) {
            if (icon->popupMenu() == &menu) {
                if (icon->visible() && icon->available()) return {};
            }
        }
    }
    // Next, the form's own popup menu counts when the form passes formProblem.
    if (form.popupMenu() == &menu) {
        if (std::string problem = formProblem(form); problem.empty()) return {};
    }
    // Last, any control carrying the menu whose parent chain and form are all usable.
    for (Control* control : form.controls()) {
        if (control->popupMenu() == &menu && controlProblem(*control).empty()) return {};
    }
    // Reached only when no holder qualifies, so the reason names none of them.
    return "no visible tray icon, usable form or control offers it";
}

}  // namespace

bool Driver::openPopup(PopupMenu& menu) {
    if (std::string problem = popupProblem(menu); !problem.empty()) {
        return refuse("opening " + menu.name(), problem);
    }
    run([&] { menu.popup(); });
    return true;
}

bool Driver::click(MenuItem& item) {
    const std::string what = "clicking menu item " + item.name();
    Component* menu = item.menu();
    // An item with no menu at all cannot be reached and is refused before any other check.
    if (menu == nullptr) return refuse(what, "it belongs to no menu");
    if (auto* popup = dynamic_cast<PopupMenu*>(menu)) {
        // The popup is opened for real first; its reason is nested, e.g. "clicking menu item X:
        // opening M: no visible tray icon...".
        if (!openPopup(*popup)) return refuse(what, lastRefusal_);
    } else if (std::string problem = formProblem(menu->owner()); !problem.empty()) {
        return refuse(what, problem);
    } else if (menu->owner().menu() != menu) {
        return refuse(what, "its main menu is not the form's menu");
    }
    // Walks from the item up through its parent items, checking separator, hidden, disabled in
    // that order; the first failing item is named. When the menu is a popup, it was already
    // dispatched above, so its effects remain even if this walk refuses.
    for (const MenuItem* i = &item; i != nullptr; i = i->parent()) {
        if (i->isSeparator()) return refuse(what, i->name() + " is a separator");
        if (!i->visible()) return refuse(what, i->name() + " is hidden");
        if (!i->enabled()) return refuse(what, i->name() + " is disabled");
    }
    run([&] { item.click(); });
    return true;
}

bool Driver::editCaption(ListView& view, int row, std::string text) {
    if (controlRefused(view)) return false;
    if (view.readOnly()) return refuse("editing " + describe(view), "it is read-only");
    // Rows must lie in [0, count): with count 3, rows 0 to 2 pass and 3 is refused.
    if (row < 0 || row >= view.count()) return refuse("editing " + describe(view), "no such row");
    // text is captured by reference and moved out only when the dispatched action calls
    // editCaption.
    run([&] { view.editCaption(row, std::move(text)); });
    return true;
}

bool Driver::toggleCheck(ListView& view, int row) {
    if (controlRefused(view)) return false;
    // Checked before the row, so a bad row on a view without check boxes reports the missing check
    // boxes.
    if (!view.checkBoxes()) return refuse("ticking " + describe(view), "it has no check boxes");
    if (row < 0 || row >= view.count()) return refuse("ticking " + describe(view), "no such row");
    run([&] { view.toggleCheck(row); });
    return true;
}

bool Driver::clickColumn(ListView& view, int column) {
    if (controlRefused(view)) return false;
    // size() is cast to int to compare with the signed column; a negative column fails the first
    // test.
    if (column < 0 || column >= static_cast<int>(view.columns().size())) {
        return refuse("clicking a header of " + describe(view), "no such column");
    }
    run([&] { view.clickColumn(column); });
    return true;
}

bool Driver::closeBox(Form& form) {
    const std::string what = "closing " + form.name();
    if (std::string problem = formProblem(form); !problem.empty()) return refuse(what, problem);
    // No close box when the system menu icon is off or the form has no border; the minimize flag
    // plays no part.
    if (!form.borderIcons().systemMenu || form.borderStyle() == BorderStyle::None) {
        return refuse(what, "it has no close box");
    }
    run([&] { form.close(); });
    return true;
}

bool Driver::minimize(Form& form) {
    const std::string what = "minimizing " + form.name();
    if (std::string problem = formProblem(form); !problem.empty()) return refuse(what, problem);
    // Both the system menu and the minimize flag are needed; the border style plays no part.
    if (!form.borderIcons().systemMenu || !form.borderIcons().minimize) {
        return refuse(what, "it has no minimize button");
    }
    run([&] { form.minimize(); });
    return true;
}

bool Driver::doubleClickTray(TrayIcon& icon) {
    const std::string what = "double-clicking " + icon.name();
    // Only the icon and tray are checked; the owning form's state plays no part.
    if (!icon.visible()) return refuse(what, "the icon is hidden");
    if (!icon.available()) return refuse(what, "no tray is available");
    run([&] { icon.doubleClick(); });
    return true;
}

// Passed straight to the application without refusal checks, so lastRefusal_ stays unchanged.
bool Driver::queryEndSession() {
    return Application::instance().queryEndSession();
}

void Driver::endSession() {
    Application::instance().endSession();
}

}  // namespace zr::ui::headless
