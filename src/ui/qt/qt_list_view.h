#pragma once

#include <QWidget>

namespace zr::ui {
class ListView;
}

namespace zr::ui::qt {

class ControlView;
class QtBackend;

// A report-style list on QTableWidget: columns from the model, rows in the model's
// display order (Qt never sorts), grid lines, check boxes, in-place editing of the
// caption. The user's edits and ticks go to the model, which re-sorts and tells the
// widget where the row went.
ControlView* createListViewView(QtBackend& backend, ListView& list, QWidget* parent);

}  // namespace zr::ui::qt
