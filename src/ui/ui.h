#pragma once

// The whole ui kit in one include, for forms.
#include "ui/application.h"
#include "ui/control.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/form.h"
#include "ui/menu.h"
#include "ui/timer.h"
#include "ui/tray_icon.h"
#include "ui/types.h"
