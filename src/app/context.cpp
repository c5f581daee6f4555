#include "app/context.h"

namespace zr::app {

Context& context() {
    static Context instance;
    return instance;
}

}  // namespace zr::app
