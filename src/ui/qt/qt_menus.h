#pragma once

#include <QMenu>
#include <QMenuBar>

#include <functional>

#include "ui/menu.h"

namespace zr::ui::qt {

using MenuCommand = std::function<void(MenuItem&)>;

// Fills a Qt menu with the model's items: captions with their "&" accelerators, the
// default item in bold, separators, disabled and hidden items, sub-menus. `popup`, when
// given, supplies the captions as shown (its automatic hot keys).
void fillMenu(QMenu& menu, const std::vector<std::unique_ptr<MenuItem>>& items,
              const PopupMenu* popup, const MenuCommand& command);
void fillMenuBar(QMenuBar& bar, const MainMenu& menu, const MenuCommand& command);

}  // namespace zr::ui::qt
