#pragma once

#include "ui/application.h"
#include "ui/backend.h"

#include <utility>

namespace zr::ui::detail {

// The backend of the running application, or nullptr when none exists (a model object
// built outside an application, e.g. while one is torn down): notifications then go nowhere.
inline Backend* backend() {
    return Application::exists() ? &Application::instance().backend() : nullptr;
}

// Runs a handler as the event loop runs one when an application exists, else plainly.
template <typename Fn>
void dispatch(Fn&& handler) {
    if (Application::exists()) {
        Application::instance().dispatch(std::forward<Fn>(handler));
    } else {
        handler();
    }
}

}  // namespace zr::ui::detail
