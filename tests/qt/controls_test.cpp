// Controls mirrored in real widgets: the user's input goes to the model, the model's
// changes show.

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QTest>

#include <string>

#include "platform/resources.h"
#include "qt_fixture.h"
#include "support/temp_app_folder.h"
#include "ui/qt/qt_style.h"

namespace zr::ui::qt::testing {
namespace {

using ControlsTest = QtTest;

// Drives each kind of control through its real Qt widget in both directions. The test first sets
// the model and checks the widget. It then acts on the widget as a user would and checks that the
// model and its handlers took it up. Controls come from the TestForm fixture or are built on a
// form before show(); widget(), window(), click(), runUntil() and when() reach and drive their Qt
// side. Where an input reaches the model later, the test waits with runUntil instead of reading
// the model at once. Helpers such as byLength, rowsOf and openFileDialog serve single tests.
TEST_F(ControlsTest, CheckBoxClickGoesThroughTheModelWhichDecidesTheState) {
    TestForm form("Form1");
    form.show();
    auto& box = static_cast<QCheckBox&>(widget(form.CheckBox1));
    // On the box itself, not beside its caption.
    auto clickBox = [&] {
        QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box.height() / 2));
    };
    std::vector<bool> seen;
    // The handler records the model's state when it runs, so the vector keeps the order of events:
    // true from the user's click, then false from the setChecked call below.
    form.CheckBox1.onClick = [&] { seen.push_back(form.CheckBox1.checked()); };
    clickBox();
    EXPECT_TRUE(form.CheckBox1.checked());
    EXPECT_TRUE(box.isChecked());
    form.CheckBox1.setChecked(false);  // by code: the widget follows, the handler runs
    EXPECT_FALSE(box.isChecked());
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));

    // A handler that puts the box back: the widget shows what the model holds.
    form.CheckBox1.onClick = [&] { form.CheckBox1.setChecked(false); };
    // Qt's own click ticks the widget, but this handler unticks the model inside the click, and
    // the widget is set back to match the model.
    clickBox();
    EXPECT_FALSE(form.CheckBox1.checked());
    EXPECT_FALSE(box.isChecked());
}

TEST_F(ControlsTest, ButtonShowsItsCaptionWithTheAcceleratorAndRunsItsHandler) {
    TestForm form("Form1");
    form.show();
    auto& button = static_cast<QPushButton&>(widget(form.Button1));
    // The caption keeps its & so that Qt underlines the following letter as the accelerator.
    EXPECT_EQ(button.text(), "&Button");
    int clicks = 0;
    form.Button1.onClick = [&] { ++clicks; };
    click(button);
    form.Button1.setEnabled(false);
    EXPECT_FALSE(button.isEnabled());
    click(button);
    // The second click hit a disabled widget, so only the first reached the handler.
    EXPECT_EQ(clicks, 1);
    form.Button1.setCaption("Check for updates");
    EXPECT_EQ(button.text(), "Check for updates");
}

// Rows compared by length first, so that the order is not the widget's own.
int byLength(const std::string& a, const std::string& b) {
    // Returns -1, 0 or 1 like a three-way compare, with length deciding first: be (2) sorts before
    // gamma (5) and alpha1 (6), where a plain string compare would put alpha1 first.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    // Only texts of equal length fall through to the ordinary character compare.
    return a.compare(b) < 0 ? -1 : (a.compare(b) > 0 ? 1 : 0);
}

// Flattens each row into one string with cells joined by | and a tick mark added for checkable
// rows. For example, an unticked row with caption be, an empty second cell and OK in the third
// gives be||OK [ ]. Every cell must hold an item, since item() is dereferenced as is.
std::vector<std::string> rowsOf(QTableWidget& table) {
    std::vector<std::string> rows;
    for (int row = 0; row < table.rowCount(); ++row) {
        std::string line = table.item(row, 0)->text().toStdString();
        for (int c = 1; c < table.columnCount(); ++c) {
            line += "|" + table.item(row, c)->text().toStdString();
        }
        // The mark appears only when the first cell is user-checkable, so the strings also show
        // whether check boxes are on.
        if (table.item(row, 0)->flags() & Qt::ItemIsUserCheckable) {
            line += table.item(row, 0)->checkState() == Qt::Checked ? " [x]" : " [ ]";
        }
        rows.push_back(line);
    }
    return rows;
}

TEST_F(ControlsTest, ListViewShowsTheModelsRowsInItsOrderAndTakesTicksAndEdits) {
    TestForm form("Form1");
    ListView& list = form.ListView1;
    // Each column is given as caption, width and a flag; the read-only test shows a true flag
    // making the column stretch.
    list.setColumns({{"Name", 120, false}, {"Build", 80, false}, {"Status", 60, false}});
    list.setGridLines(true);
    list.setCheckBoxes(true);
    // Sorting goes through byLength, so the rows appear in the model's order and not in one the
    // table would pick itself.
    list.setCompare(byLength);
    list.setSorted(true);
    // Sub-items count from the second column: sub-item 0 lands under Build and sub-item 1 under
    // Status, as the expected rows show.
    list.add("gamma").setSubItem(0, "3");
    list.add("be").setSubItem(1, "OK");
    list.add("alpha1");
    form.show();
    auto& table = static_cast<QTableWidget&>(widget(list));
    EXPECT_TRUE(table.showGrid());
    EXPECT_EQ(table.columnCount(), 3);
    EXPECT_EQ(table.horizontalHeaderItem(1)->text(), "Build");
    EXPECT_EQ(table.columnWidth(0), 120);
    // Lengths 2, 5 and 6 give the order be, gamma, alpha1.
    EXPECT_EQ(rowsOf(table),
              (std::vector<std::string>{"be||OK [ ]", "gamma|3| [ ]", "alpha1|| [ ]"}));

    std::vector<std::string> changes;
    list.onChange = [&](ListItem& item) { changes.push_back(item.caption()); };
    // The user ticks the second row.
    table.item(1, 0)->setCheckState(Qt::Checked);
    // The model's item indexes follow the sorted order, so item 1 is gamma, the row the user
    // ticked.
    ASSERT_TRUE(runUntil([&] { return list.item(1).checked(); }));
    EXPECT_EQ(rowsOf(table)[1], "gamma|3| [x]");

    // The user renames the first row in place: the model re-sorts, the widget follows.
    table.item(0, 0)->setText("zzzzzzz");
    // At seven characters the renamed row is now the longest, so it moves from the front to the
    // end, index 2.
    ASSERT_TRUE(runUntil([&] { return list.item(2).caption() == "zzzzzzz"; }));
    EXPECT_EQ(rowsOf(table),
              (std::vector<std::string>{"gamma|3| [x]", "alpha1|| [ ]", "zzzzzzz||OK [ ]"}));
    // One change per user action: gamma from the tick, zzzzzzz from the rename.
    EXPECT_EQ(changes, (std::vector<std::string>{"gamma", "zzzzzzz"}));

    list.clear();
    EXPECT_EQ(table.rowCount(), 0);
}

TEST_F(ControlsTest, ReadOnlyListTakesNoEditsAndHeadersClickOnlyWhenAllowed) {
    TestForm form("Form1");
    ListView& list = form.ListView1;
    list.setColumns({{"Name", 100, true}});
    list.setReadOnly(true);
    list.setColumnClick(false);
    list.add("one");
    form.show();
    auto& table = static_cast<QTableWidget&>(widget(list));
    // Read-only leaves the cell without Qt's editable flag, so the user cannot open an editor on
    // it.
    EXPECT_FALSE(table.item(0, 0)->flags() & Qt::ItemIsEditable);
    // Header clicks follow setColumnClick, which is switched on again further down.
    EXPECT_FALSE(table.horizontalHeader()->sectionsClickable());
    EXPECT_EQ(table.horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
    int clicked = -1;
    list.onColumnClick = [&](int column) { clicked = column; };
    list.setColumnClick(true);
    EXPECT_TRUE(table.horizontalHeader()->sectionsClickable());
    // Emitting sectionClicked reaches the handler with the column index, as a click on the header
    // would.
    emit table.horizontalHeader()->sectionClicked(0);
    EXPECT_EQ(clicked, 0);
}

TEST_F(ControlsTest, MemoMirrorsItsLinesAndReportsClicks) {
    TestForm form("Form1");
    Memo memo(form, "Memo1");
    memo.setBounds(0, 0, 200, 80);
    memo.setReadOnly(true);
    memo.setVerticalScrollBar(true);
    memo.setWordWrap(false);
    // The lines set before show() must appear once the widget exists.
    memo.setLines({"Update log"});
    form.show();
    auto& text = static_cast<QPlainTextEdit&>(widget(memo));
    EXPECT_TRUE(text.isReadOnly());
    EXPECT_EQ(text.lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(text.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(text.toPlainText(), "Update log");
    memo.clear();
    EXPECT_EQ(text.toPlainText(), "");
    memo.addLine("Update log:");
    memo.addLine("");
    memo.addLine("Downloaded update token...");
    // An empty line still takes its place, so two newlines stand together; lines are joined with
    // \n and none follows the last.
    EXPECT_EQ(text.toPlainText(), "Update log:\n\nDownloaded update token...");
    int clicks = 0;
    memo.onClick = [&] { ++clicks; };
    // The click goes to the viewport, because a QPlainTextEdit takes its mouse events there and
    // not on the outer widget.
    QTest::mouseClick(text.viewport(), Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

TEST_F(ControlsTest, ProgressBarsAndTheStatusBarFollowTheModel) {
    TestForm form("Form1");
    ProgressBar bar(form, "ProgressBar1");
    bar.setBounds(8, 204, 280, 17);
    StatusBar status(form, "StatusBar1");
    status.setBounds(0, 181, 300, 19);
    form.show();
    auto& progress = static_cast<QProgressBar&>(widget(bar));
    bar.setMax(0);  // nothing to fetch: an empty bar, not a busy animation
    // QProgressBar animates as busy when minimum and maximum are both 0, so the test asks only for
    // a non-empty range with the value at its start.
    EXPECT_LT(progress.minimum(), progress.maximum());
    EXPECT_EQ(progress.value(), progress.minimum());
    bar.setMax(4);
    bar.setPosition(3);
    EXPECT_EQ(progress.maximum(), 4);
    EXPECT_EQ(progress.value(), 3);
    status.setText("Downloaded update token...");
    // The status text lives in a child QLabel named panel, not in the status bar widget itself.
    auto* panel = widget(status).findChild<QLabel*>("panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->text(), "Downloaded update token...");
    // The status bar keeps its designed bounds and is not moved to the bottom edge by Qt.
    EXPECT_EQ(widget(status).geometry(), QRect(0, 181, 300, 19));
}

TEST_F(ControlsTest, FontsAtTheirPixelSizeWithStyleColourAndCursor) {
    TestForm form("Form1");
    Font font;
    font.family = "Tahoma";
    // A pixel size rather than a point size, so the size does not depend on the screen's DPI.
    font.pixelSize = 13;
    font.bold = true;
    font.underline = true;
    font.color = colors::kBlue;
    form.Label1.setFont(font);
    form.Label1.setCursor(Cursor::Hand);
    form.show();
    QWidget& label = widget(form.Label1);
    EXPECT_EQ(label.font().pixelSize(), 13);
    EXPECT_TRUE(label.font().bold());
    EXPECT_TRUE(label.font().underline());
    // kBlue arrives as pure blue in the WindowText role, which QLabel uses to draw its text.
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(0, 0, 255));
    // Cursor::Hand maps to Qt's pointing hand shape.
    EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
    // Tahoma when installed, otherwise an installed sans family in its place.
    EXPECT_TRUE(QFontDatabase::hasFamily(label.font().family()))
        << label.font().family().toStdString();
    EXPECT_EQ(label.font().family(), resolvedFamily("Tahoma"));
    // Controls without a font of their own use the form's.
    EXPECT_EQ(widget(form.Button1).font().pixelSize(), 11);
}

TEST_F(ControlsTest, AutoSizedLabelsKeepTheirPlaceAndFitTheirText) {
    TestForm form("Form1");
    form.show();
    QWidget& label = widget(form.Label1);
    // The label's designed place on the test form.
    EXPECT_EQ(label.pos(), QPoint(10, 70));
    const int before = label.width();
    form.Label1.setCaption("A much longer caption than before");
    EXPECT_GT(label.width(), before);
    // Auto-size changes only the width: the left edge stays at x 10 and the label grows to the
    // right.
    EXPECT_EQ(label.pos(), QPoint(10, 70));
}

TEST_F(ControlsTest, ATextTooLongForItsBoxIsShownSmallerUntilItFits) {
    // Boxes four fifths as wide as their texts need in the design's font as this machine
    // shows it (Tahoma, or a stand-in of other metrics).
    const QFontMetrics designed(toQFont(Font{}));
    // For example, a text 150 px wide in the design font gets a box of 120 px; integer division
    // rounds down.
    auto fourFifths = [&](const char* text) {
        return designed.size(Qt::TextShowMnemonic, QString::fromUtf8(text)).width() * 4 / 5;
    };
    TestForm form("Form1");
    QStyle& style = *QApplication::style();
    // The room Qt's style takes around a button's text, so what remains for the text is four
    // fifths of what it needs.
    const int buttonFrame = style.pixelMetric(QStyle::PM_ButtonMargin) +
                            2 * style.pixelMetric(QStyle::PM_DefaultFrameWidth);
    // The check indicator plus the gap before the caption, taken off the check box's width in the
    // same way.
    const int indicator = style.pixelMetric(QStyle::PM_IndicatorWidth) +
                          style.pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    form.Button1.setCaption("Too long a caption");
    form.Button1.setBounds(10, 10, fourFifths("Too long a caption") + buttonFrame, 25);
    form.CheckBox1.setCaption("A check box caption");
    form.CheckBox1.setBounds(10, 40, fourFifths("A check box caption") + indicator, 17);
    const char* const line = "This line wraps in its box";
    Label Wrapped(form, "Label2");
    Wrapped.setAutoSize(false);
    Wrapped.setWordWrap(true);
    // Two design-size lines high, while the caption needs three: Two lines:, then the long line,
    // which wraps because its box is only four fifths of the line's width.
    Wrapped.setBounds(150, 10, fourFifths(line), designed.height() * 2);  // two lines
    Wrapped.setCaption(std::string("Two lines:\r\n") + line);
    form.Label1.setCaption("This label runs into the one beside it");
    Label Beside(form, "Label3");
    // Label3 starts where Label1's text would end at four fifths of its need, so Label1 must
    // shrink to keep clear of it.
    Beside.setBounds(10 + fourFifths("This label runs into the one beside it"), 70, 0, 0);
    Beside.setCaption("x");
    form.show();

    for (Control* control :
         {static_cast<Control*>(&form.Button1), static_cast<Control*>(&form.CheckBox1),
          static_cast<Control*>(&form.Label1), static_cast<Control*>(&Wrapped)}) {
        SCOPED_TRACE(control->name());
        // Each of the four is drawn below the design's 11 px, but never below
        // kSmallestFittedPixelSize.
        EXPECT_LT(widget(*control).font().pixelSize(), 11);
        EXPECT_GE(widget(*control).font().pixelSize(), kSmallestFittedPixelSize);
    }
    // Reads the text through QAbstractButton, so it is only used on the button and the check box.
    auto textWidth = [](QWidget& w) {
        return QFontMetrics(w.font())
            .size(Qt::TextShowMnemonic, qobject_cast<QAbstractButton*>(&w)->text())
            .width();
    };
    // At the fitted size the text plus the style's frame fits inside the button.
    EXPECT_LE(textWidth(widget(form.Button1)) + buttonFrame, widget(form.Button1).width());
    EXPECT_LE(textWidth(widget(form.CheckBox1)) + indicator, widget(form.CheckBox1).width());
    auto& wrapped = static_cast<QLabel&>(widget(Wrapped));
    // A 1000 px tall rectangle lets the text wrap onto as many lines as it needs; the resulting
    // height is what the wrapped text takes at the fitted font.
    const QRect needed =
        QFontMetrics(wrapped.font())
            .boundingRect(QRect(0, 0, wrapped.width(), 1000),
                          static_cast<int>(wrapped.alignment()) | Qt::TextWordWrap, wrapped.text());
    EXPECT_LE(needed.height(), wrapped.height());
    // right() is x plus width minus 1, so being at most Label3's x means the two labels do not
    // overlap.
    EXPECT_LE(widget(form.Label1).geometry().right(), widget(Beside).x());

    // A text that fits again is shown at the design's size again.
    form.Button1.setCaption("OK");
    // OK fits at the design size, so the button returns to 11 px.
    EXPECT_EQ(widget(form.Button1).font().pixelSize(), 11);
    // x always fitted, so Label3 never shrank.
    EXPECT_EQ(widget(Beside).font().pixelSize(), 11);
}

TEST_F(ControlsTest, PicturesAreDecodedFromTheirBytes) {
    TestForm form("Form1");
    Image gif(form, "Image1");
    gif.setBounds(121, 20, 92, 26);
    // The resource bytes are passed as a string together with the name of their format.
    gif.setPicture(std::string(platform::resourceData("donate.gif")), "gif");
    Image icon(form, "Image2");
    icon.setBounds(10, 20, 32, 32);
    icon.setPicture(std::string(platform::resourceData("zodaraziz.ico")), "ico");
    form.show();
    const QPixmap donate = static_cast<QLabel&>(widget(gif)).pixmap();
    // The GIF is shown at the size of its control, 92 by 26.
    EXPECT_EQ(donate.size(), QSize(92, 26));
    EXPECT_TRUE(donate.hasAlphaChannel());  // its transparent colour
    // Of the icon's 16, 32 and 48 pixel pictures, the one that fits the control.
    EXPECT_EQ(static_cast<QLabel&>(widget(icon)).pixmap().size(), QSize(32, 32));
    int clicks = 0;
    gif.onClick = [&] { ++clicks; };
    // A click on the picture's label widget runs the model's onClick.
    click(widget(gif));
    EXPECT_EQ(clicks, 1);
}

TEST_F(ControlsTest, MainMenuWithAcceleratorsRunsItsItemsAfterTheMenuCloses) {
    TestForm form("Form1");
    MainMenu menu(form, "MainMenu1");
    // The first argument is the item's name and the second is its caption with an accelerator; add
    // returns the new item, so submenus can be chained.
    MenuItem& file = menu.add("Plik1", "&File");
    MenuItem& exit = file.add("Wycz1", "&Exit");
    menu.add("Opcje1", "&Options").add("Konfiguracja1", "Settings");
    form.setMenu(&menu);
    form.show();
    QMenuBar* bar = window(form).menuBar();
    ASSERT_NE(bar, nullptr);
    // Only the two top-level items appear on the bar; Exit and Settings sit in their submenus.
    ASSERT_EQ(bar->actions().size(), 2);
    EXPECT_EQ(bar->actions()[0]->text(), "&File");
    EXPECT_EQ(bar->actions()[1]->text(), "&Options");
    // The client area keeps its designed size below the menu bar.
    EXPECT_EQ(window(form).client().geometry(), QRect(0, bar->height(), 300, 200));
    EXPECT_EQ(window(form).height(), 200 + bar->height());

    int exits = 0;
    exit.onClick = [&] { ++exits; };
    // Exit is the first action in the File item's menu.
    QAction* exitAction = bar->actions()[0]->menu()->actions()[0];
    EXPECT_EQ(exitAction->text(), "&Exit");
    exitAction->trigger();
    EXPECT_EQ(exits, 0);  // runs once the menu's own event is over
    // The handler runs on a later turn of the event loop, so the test waits for it.
    ASSERT_TRUE(runUntil([&] { return exits == 1; }));

    exit.setCaption("E&xit");  // changes rebuild the bar
    // The bar is fetched from the window again rather than through bar, since the caption change
    // rebuilds it.
    EXPECT_EQ(window(form).menuBar()->actions()[0]->menu()->actions()[0]->text(), "E&xit");
}

TEST_F(ControlsTest, PopupMenuOpensAtTheRightClickWithItsDefaultItemBold) {
    TestForm form("Form1");
    PopupMenu popup(form, "PopupMenu2");
    // Auto hotkeys give the first item an & before its first letter, as the expected text shows.
    popup.setAutoHotkeys(true);
    MenuItem& open = popup.add("Openafolder1", "Open a folder with blocklists");
    // A caption of - makes a separator.
    popup.add("N1", "-");
    MenuItem& update = popup.add("Checkforupdates1", "Update blocklists");
    update.setDefault(true);
    form.ListView1.setPopupMenu(&popup);
    int opened = 0;
    popup.onPopup = [&] { ++opened; };
    form.show();
    QWidget& list = widget(form.ListView1);
    // With this policy Qt asks the control to open its own menu through
    // customContextMenuRequested.
    EXPECT_EQ(list.contextMenuPolicy(), Qt::CustomContextMenu);
    emit list.customContextMenuRequested(QPoint(5, 5));
    // onPopup has already run by the time the emit returns.
    EXPECT_EQ(opened, 1);
    // The Qt menu carries the popup's name as its object name.
    auto* menu = window(form).findChild<QMenu*>("PopupMenu2");
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions()[0]->text(), "&Open a folder with blocklists");
    EXPECT_TRUE(menu->actions()[1]->isSeparator());
    // Only the item set as default is drawn bold.
    EXPECT_TRUE(menu->actions()[2]->font().bold());
    EXPECT_FALSE(menu->actions()[0]->font().bold());
    int opens = 0;
    open.onClick = [&] { ++opens; };
    menu->actions()[0]->trigger();
    // Like main-menu items, popup items run after the menu's own event, so the test waits.
    ASSERT_TRUE(runUntil([&] { return opens == 1; }));
}

// Finds a visible QFileDialog among the top-level widgets, or returns nullptr when none is open;
// the tests call it from when() callbacks while execute() blocks.
QFileDialog* openFileDialog() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QFileDialog*>(top); box != nullptr && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

TEST_F(ControlsTest, SaveDialogHasItsTitleNameAndExtensionAndGivesThePathChosen) {
    zr::test::TempAppFolder folder;
    TestForm form("Form1");
    form.show();
    SaveDialog dialog(form, "SaveDialog1");
    dialog.title = "Save log";
    dialog.fileName = "update.log";
    dialog.defaultExt = "*.log";
    dialog.hideReadOnly = true;
    dialog.enableSizing = true;
    QString title, suffix, proposed;
    bool formEnabledInside = true;
    // execute() blocks inside the dialog, so these steps are registered first and run once the
    // dialog is open.
    when([] { return openFileDialog() != nullptr; },
         [&] {
             QFileDialog* box = openFileDialog();
             title = box->windowTitle();
             suffix = box->defaultSuffix();
             proposed = box->selectedFiles().value(0);
             // Read while the dialog is up, to show that the form is disabled for as long as it
             // lasts.
             formEnabledInside = form.enabled();
             box->setDirectory(QString::fromStdString(folder.path()));
             box->selectFile("saved");  // the user types a name without extension
             // accept is a slot, so it can be invoked by name.
             QMetaObject::invokeMethod(box, "accept");
         });
    const std::optional<std::string> chosen = dialog.execute();
    EXPECT_EQ(title, "Save log");
    // The *. of the default extension is dropped, leaving log as the dialog's suffix.
    EXPECT_EQ(suffix, "log");
    EXPECT_TRUE(proposed.endsWith("/update.log")) << proposed.toStdString();
    EXPECT_FALSE(formEnabledInside);
    EXPECT_TRUE(form.enabled());
    ASSERT_TRUE(chosen.has_value());
    // The chosen name gets the default suffix, so saved becomes saved.log; folder.path() is used
    // with its trailing separator, as the expected path shows.
    EXPECT_EQ(*chosen, folder.path() + "saved.log");

    when([] { return openFileDialog() != nullptr; }, [] { openFileDialog()->reject(); });
    // A rejected dialog yields no path at all, not an empty one.
    EXPECT_FALSE(dialog.execute().has_value());
}

TEST_F(ControlsTest, GroupBoxesAndPanelsHoldTheirControls) {
    TestForm form("Form1");
    GroupBox group(form, "GroupBox1");
    group.setBounds(10, 8, 280, 81);
    group.setCaption("General");
    CheckBox inside(form, "CheckBox2");
    // With the group box as its parent, the check box's bounds count from the group's corner.
    inside.setParent(&group);
    inside.setBounds(16, 24, 150, 17);
    inside.setCaption("Close to tray");
    Panel banner(form, "Panel1");
    banner.setBounds(-1, -1, 302, 34);
    banner.setSystemColor(SystemColor::InactiveCaption);
    form.show();
    EXPECT_EQ(widget(inside).parentWidget(), &widget(group));
    EXPECT_EQ(widget(inside).geometry(), QRect(16, 24, 150, 17));
    // The negative position is kept, so the panel reaches one pixel past each edge of the form.
    EXPECT_EQ(widget(banner).geometry(), QRect(-1, -1, 302, 34));
    // The system colour can only show if the panel fills its own background.
    EXPECT_TRUE(widget(banner).autoFillBackground());
}

TEST_F(ControlsTest, ADisabledFormTakesNoInputButKeepsItsLook) {
    TestForm form("Form1");
    form.show();
    int clicks = 0;
    form.Button1.onClick = [&] { ++clicks; };
    form.setEnabled(false);
    click(widget(form.Button1));
    // The keyboard is blocked as well: Space would otherwise click a focused button.
    QTest::keyClick(&widget(form.Button1), Qt::Key_Space);
    EXPECT_EQ(clicks, 0);
    // The form blocks input without disabling the widget itself, so the button does not turn grey.
    EXPECT_TRUE(widget(form.Button1).isEnabled());
    form.setEnabled(true);
    click(widget(form.Button1));
    EXPECT_EQ(clicks, 1);
}

TEST_F(ControlsTest, DestroyedControlsTakeTheirWidgetsWithThem) {
    TestForm form("Form1");
    form.show();
    QPointer<QWidget> gone;
    {
        Label extra(form, "Extra");
        extra.setBounds(1, 1, 10, 10);
        // The widget for a control added after show() appears later, so the test waits until the
        // window has a view for it.
        ASSERT_TRUE(runUntil([&] { return window(form).view(extra) != nullptr; }));
        gone = &widget(extra);
    }
    // QPointer turns null once its QWidget is deleted, and destroying the Label at the end of the
    // block deleted it.
    EXPECT_TRUE(gone.isNull());
}

}  // namespace
}  // namespace zr::ui::qt::testing
