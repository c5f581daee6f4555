/*
 * Shows a model ListView in a QTableWidget, with columns and rows copied from the model. syncKind
 * updates a single row only when the table's row count fits the reported change, and otherwise
 * rebuilds every row. Every change the widget makes to mirror the model runs inside a Syncing
 * scope, so the itemChanged and itemSelectionChanged handlers ignore it. The user's ticks, caption
 * edits, selection and column clicks are sent to the model through the backend, and the model's
 * later notifications bring the table back in step.
 */
#include "ui/qt/qt_list_view.h"

#include <QHeaderView>
#include <QTableWidget>

#include "ui/controls.h"
#include "ui/form.h"
#include "ui/qt/qt_backend_impl.h"
#include "ui/qt/qt_controls.h"
#include "ui/qt/qt_style.h"

namespace zr::ui::qt {

namespace {

class ListViewView final : public QTableWidget, public ControlView {
  public:
    ListViewView(QtBackend& backend, ListView& model, QWidget* parent)
        : QTableWidget(parent), ControlView(backend, model), list_(model) {
        // Row headers are hidden and their height is fixed; applyFont sets that height from the
        // font.
        verticalHeader()->hide();
        verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        horizontalHeader()->setHighlightSections(false);
        horizontalHeader()->setSectionsMovable(false);
        horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setWordWrap(false);
        setCornerButtonEnabled(false);
        // Tab goes to the next control, as in a list view, not from cell to cell.
        setTabKeyNavigation(false);
        // Rows stay in the model's order; a click on a column header is sent to the model instead
        // of sorting here.
        setSortingEnabled(false);
        connect(this, &QTableWidget::itemChanged, this,
                [this](QTableWidgetItem* item) { userChanged(item); });
        connect(this, &QTableWidget::itemSelectionChanged, this, [this] { userSelected(); });
        connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
            ListView& list = list_;
            backend_.deliver([&list, column] { list.clickColumn(column); });
        });
    }
    QWidget& widget() override { return *this; }

  protected:
    void syncKind(Property property, int index) override {
        switch (property) {
            case Property::Columns:
                applyColumns();
                resetRows();
                break;
            case Property::ItemsCleared:
                resetRows();
                break;
            case Property::ItemInserted:
                // A single insert is applied in place only when the table is one row short of the
                // model and the index lies in 0..rowCount. Example: 5 rows, the model now holds 6,
                // and index 5 adds a last row. Any mismatch rebuilds every row.
                if (index >= 0 && index <= rowCount() && rowCount() + 1 == list_.count()) {
                    Syncing syncing(*this);
                    insertRow(index);
                    fillRow(index);
                    applySelection();
                } else {
                    resetRows();
                }
                break;
            case Property::ItemRemoved:
                // A removal is applied in place only when the table is one row ahead of the model
                // and the index names an existing row.
                if (index >= 0 && index < rowCount() && rowCount() - 1 == list_.count()) {
                    Syncing syncing(*this);
                    removeRow(index);
                    applySelection();
                } else {
                    resetRows();
                }
                break;
            case Property::ItemChanged:
                if (index >= 0 && index < rowCount() && rowCount() == list_.count()) {
                    Syncing syncing(*this);
                    fillRow(index);
                    applySelection();
                } else {
                    resetRows();
                }
                break;
            case Property::Style:
                syncKindAll();
                break;
            default:
                break;
        }
    }
    void syncKindAll() override {
        setShowGrid(list_.gridLines());
        setSelectionBehavior(list_.rowSelect() ? QAbstractItemView::SelectRows
                                               : QAbstractItemView::SelectItems);
        // Editing starts with a click on an already selected cell or with the edit key; a
        // read-only list takes no edits.
        setEditTriggers(list_.readOnly() ? QAbstractItemView::NoEditTriggers
                                         : (QAbstractItemView::SelectedClicked |
                                            QAbstractItemView::EditKeyPressed));
        horizontalHeader()->setSectionsClickable(list_.columnClick());
        applyColumns();
        resetRows();
    }
    void applyFont() override {
        ControlView::applyFont();
        horizontalHeader()->setFont(font());
        // Each row is 6 pixels taller than one line of the font.
        verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    }

  private:
    // Changes made to mirror the model are not the user's.
    class Syncing {
      public:
        // The destructor restores the earlier flag instead of clearing it, so an inner scope, such
        // as applySelection called from resetRows, leaves the outer scope in force.
        explicit Syncing(ListViewView& view) : view_(view), was_(view.syncing_) {
            view_.syncing_ = true;
        }
        ~Syncing() { view_.syncing_ = was_; }
        Syncing(const Syncing&) = delete;
        Syncing& operator=(const Syncing&) = delete;

      private:
        ListViewView& view_;
        bool was_;
    };

    // At least one column is shown, so a list with no columns still shows its captions, in one
    // column with the header hidden.
    int columnsShown() const { return std::max<int>(1, static_cast<int>(list_.columns().size())); }

    void applyColumns() {
        Syncing syncing(*this);
        const auto& columns = list_.columns();
        setColumnCount(columnsShown());
        QStringList captions;
        for (const ListColumn& column : columns) {
            captions.push_back(toQString(column.caption));
        }
        setHorizontalHeaderLabels(captions);
        horizontalHeader()->setVisible(!columns.empty());
        for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
            const ListColumn& column = columns[static_cast<size_t>(c)];
            if (column.autoSize) {
                // Sized to fill what the other columns leave.
                horizontalHeader()->setSectionResizeMode(c, QHeaderView::Stretch);
            } else {
                horizontalHeader()->setSectionResizeMode(c, QHeaderView::Interactive);
                setColumnWidth(c, column.width);
            }
        }
    }

    void resetRows() {
        Syncing syncing(*this);
        // Setting the count to 0 first drops every old cell, so fillRow creates all of them anew.
        setRowCount(0);
        setRowCount(list_.count());
        for (int row = 0; row < list_.count(); ++row) {
            fillRow(row);
        }
        applySelection();
    }

    void fillRow(int row) {
        const ListItem& model = list_.item(row);
        for (int c = 0; c < columnsShown(); ++c) {
            QTableWidgetItem* cell = item(row, c);
            if (cell == nullptr) {
                cell = new QTableWidgetItem();
                setItem(row, c, cell);
            }
            // Column 0 holds the item's caption and column c>0 holds sub-item c-1.
            cell->setText(toQString(c == 0 ? model.caption() : model.subItem(c - 1)));
            Qt::ItemFlags flags = Qt::ItemIsEnabled;
            // Only the first column is selectable unless whole rows are selected, and only that
            // column can be edited or ticked.
            if (c == 0 || list_.rowSelect()) {
                flags |= Qt::ItemIsSelectable;
            }
            if (c == 0 && !list_.readOnly()) {
                flags |= Qt::ItemIsEditable;
            }
            if (c == 0 && list_.checkBoxes()) {
                flags |= Qt::ItemIsUserCheckable;
                cell->setCheckState(model.checked() ? Qt::Checked : Qt::Unchecked);
            } else {
                // Clearing the check-state data removes any box left from an earlier setting.
                cell->setData(Qt::CheckStateRole, QVariant());
            }
            cell->setFlags(flags);
        }
    }

    void applySelection() {
        Syncing syncing(*this);
        const int selected = list_.selectedIndex();
        // An index outside the table clears the selection; the current cell is moved only when the
        // row differs.
        if (selected >= 0 && selected < rowCount()) {
            if (currentRow() != selected) {
                setCurrentCell(selected, 0);
            }
        } else {
            clearSelection();
        }
    }

    // The user ticked a box or finished editing a caption: tell the model, and show
    // what the model holds until it has answered.
    void userChanged(QTableWidgetItem* cell) {
        // Only column 0 holds what the model can change, the caption and the check box; other
        // columns are ignored.
        if (syncing_ || cell == nullptr || cell->column() != 0) {
            return;
        }
        const int row = cell->row();
        if (row < 0 || row >= list_.count()) {
            return;
        }
        const ListItem& model = list_.item(row);
        const bool ticked = cell->checkState() == Qt::Checked;
        const std::string text = toStdString(cell->text());
        {
            Syncing syncing(*this);
            // The row is reset to the model's values at once, so the table shows what the model
            // holds until the model answers with its own notification.
            fillRow(row);
        }
        ListView& list = list_;
        // A changed tick is sent first, and a caption edit only when the tick did not change. Both
        // calls are queued and check that the row still exists, because the list can change before
        // they run.
        if (list_.checkBoxes() && ticked != model.checked()) {
            backend_.deliverLater(&list_.owner(), [&list, row] {
                if (row < list.count()) list.toggleCheck(row);
            });
        } else if (text != model.caption()) {
            backend_.deliverLater(&list_.owner(), [&list, row, text] {
                if (row < list.count()) list.editCaption(row, text);
            });
        }
    }

    void userSelected() {
        if (syncing_) {
            return;
        }
        const QList<QTableWidgetItem*> chosen = selectedItems();
        // With single selection, the first selected item gives the row; no selection sends -1.
        const int row = chosen.isEmpty() ? -1 : chosen.front()->row();
        ListView& list = list_;
        backend_.deliver([&list, row] { list.setSelectedIndex(row); });
    }

    ListView& list_;
    bool syncing_ = false;
};

}  // namespace

ControlView* createListViewView(QtBackend& backend, ListView& list, QWidget* parent) {
    return new ListViewView(backend, list, parent);
}

}  // namespace zr::ui::qt
