#include "app/window_set.h"

// Skeleton: the owner of this file replaces it.
namespace zr::app {

WindowSet::WindowSet() = default;
WindowSet::~WindowSet() = default;
void startUp() {}

}  // namespace zr::app
