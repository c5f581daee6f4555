// The program's five windows, created as the tray program creates them, read back from
// the real widgets: every control where its form put it, and the design's own figures.

#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>

#include <map>

#include "about/about_form.h"
#include "app/context.h"
#include "app/main_form.h"
#include "app/window_set.h"
#include "qt_fixture.h"
#include "settings/devodazir_set.h"
#include "settings/settings_form.h"
#include "support/recording_shell.h"
#include "support/temp_app_folder.h"
#include "ui/qt/qt_controls.h"
#include "ui/qt/qt_style.h"
#include "update/form4.h"

namespace zr::ui::qt::testing {
namespace {

// Writes a configured app folder with two blocklists listed in versions.zusf, settings and one
// downloaded list. It then resets the global context to that folder and a recording shell, runs
// startUp to create the global forms, and stops both main-form timers. The destructor runs
// shutDown, so every test gets forms made from scratch.
class WindowsTest : public QtTest {
  protected:
    WindowsTest() {
        // Configured: showing the main window asks no first-run question.
        folder.write("versions.zusf",
                     "[level1]\r\nversion=2012\r\nurl=http://127.0.0.1:9/level1\r\n"
                     "[ads]\r\nversion=7\r\nurl=http://127.0.0.1:9/ads\r\n");
        folder.write("settings.dat", "[security]\r\ninterval=5\r\nads=1\r\n");
        folder.write("blocklists/level1", "x");
        app::Context& context = app::context();
        // context is a reference to the global one; assigning a fresh Context drops whatever an
        // earlier test left before these fields are set.
        context = app::Context{};
        context.appFolder = folder.path();
        context.updateHost = "127.0.0.1:9";
        context.shell = &shell;
        // The context is complete before startUp, so the forms it creates see this folder and this
        // shell.
        app::startUp();
        // Nothing may tick while the windows are examined.
        app::MainForm->Timer1.setEnabled(false);
        app::MainForm->Timer2.setEnabled(false);
    }
    ~WindowsTest() override { app::shutDown(); }

    // The five global forms in a fixed order. The pointers are only meaningful between startUp and
    // shutDown.
    std::vector<Form*> forms() const {
        return {app::MainForm, update::Form4, settings::SettingsForm, settings::DevodazirSet,
                about::AboutForm};
    }

    zr::test::TempAppFolder folder;
    zr::test::RecordingShell shell;
};

// A control's text as its widget shows it.
QString shownText(QWidget& w) {
    if (auto* label = qobject_cast<QLabel*>(&w)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(&w)) return button->text();
    if (auto* group = qobject_cast<QGroupBox*>(&w)) return group->title();
    return {};
}

// For every control of every window, it checks the geometry (only the position for a self-sizing
// label, whose size comes from its text). It also checks the parent: the parent control's widget,
// or the client area for a control placed on the form itself. Visibility within its window, font,
// colour, cursor and caption are checked too.
TEST_F(WindowsTest, EveryControlOfEveryWindowSitsWhereItsFormPutIt) {
    for (Form* form : forms()) {
        SCOPED_TRACE(form->name());
        FormWindow& shown = window(*form);
        EXPECT_EQ(shown.windowTitle().toStdString(), form->caption());
        EXPECT_EQ(shown.client().size(), QSize(form->clientWidth(), form->clientHeight()));
        EXPECT_EQ(shown.minimumSize(), shown.maximumSize());  // none can be resized
        for (Control* control : form->controls()) {
            SCOPED_TRACE(control->name());
            QWidget& w = widget(*control);
            const Rect& r = control->geometry();
            const bool sizesItself =
                control->kind() == ControlKind::Label && static_cast<Label*>(control)->autoSize();
            if (sizesItself) {
                EXPECT_EQ(w.pos(), QPoint(r.left, r.top));
            } else {
                EXPECT_EQ(w.geometry(), QRect(r.left, r.top, r.width, r.height));
            }
            QWidget* expectedParent =
                control->parent() != nullptr ? &widget(*control->parent()) : &shown.client();
            EXPECT_EQ(w.parentWidget(), expectedParent);
            // isVisibleTo the window is used rather than isVisible, so the check holds although
            // the window itself is not shown.
            EXPECT_EQ(w.isVisibleTo(&shown), control->visible());
            const Font& font = control->font();
            // Smaller only where the text would not fit its box (EveryTextFitsItsBox).
            EXPECT_LE(w.font().pixelSize(), font.pixelSize);
            EXPECT_GE(w.font().pixelSize(), kSmallestFittedPixelSize);
            EXPECT_EQ(w.font().bold(), font.bold);
            EXPECT_EQ(w.font().underline(), font.underline);
            EXPECT_EQ(w.font().family(), resolvedFamily(font.family));
            EXPECT_EQ(w.palette().color(QPalette::WindowText), toQColor(font.color));
            // Only Cursor::Hand maps to the pointing hand; every other cursor value is expected as
            // the arrow.
            EXPECT_EQ(w.cursor().shape(),
                      control->cursor() == Cursor::Hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
            if (control->kind() != ControlKind::Panel && control->kind() != ControlKind::Memo &&
                control->kind() != ControlKind::StatusBar) {
                EXPECT_EQ(shownText(w).toStdString(), control->caption());
            }
        }
    }
}

// Whether a control's text fits, in `font`, the box its widget has: a label that sizes
// itself inside its container and clear of the controls beside it, every other text
// inside its own box.
bool textFits(Control& control, QWidget& w, const QFont& font) {
    const QFontMetrics metrics(font);
    QStyle& style = *w.style();
    if (auto* label = qobject_cast<QLabel*>(&w)) {
        if (label->text().isEmpty()) return true;
        if (label->wordWrap() || !static_cast<Label&>(control).autoSize()) {
            const int flags =
                static_cast<int>(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
            const QRect needed =
                metrics.boundingRect(QRect(0, 0, w.width(), 100000), flags, label->text());
            return needed.width() <= w.width() && needed.height() <= w.height();
        }
        const QRect text(w.pos(), metrics.size(0, label->text()));
        // QRect::right() is left + width - 1, so a value equal to the parent's width already lies
        // one pixel past its edge.
        if (text.right() >= w.parentWidget()->width()) return false;
        for (QObject* child : w.parentWidget()->children()) {
            auto* other = qobject_cast<QWidget*>(child);
            // Only visible siblings can collide; the label itself and non-widget children are
            // skipped.
            if (other == nullptr || other == &w || !other->isVisibleTo(w.window())) continue;
            if (text.intersects(other->geometry())) return false;
        }
        return true;
    }
    auto* button = qobject_cast<QAbstractButton*>(&w);
    if (button == nullptr || button->text().isEmpty()) return true;
    // TextShowMnemonic measures "&Close" as "Close", as the button shows it.
    const QSize needed = metrics.size(Qt::TextShowMnemonic, button->text());
    // A check box needs room for its indicator plus the gap to the text. A push button needs its
    // margin plus a frame on each side.
    const int frame = qobject_cast<QCheckBox*>(button) != nullptr
                          ? style.pixelMetric(QStyle::PM_IndicatorWidth) +
                                style.pixelMetric(QStyle::PM_CheckBoxLabelSpacing)
                          : style.pixelMetric(QStyle::PM_ButtonMargin) +
                                2 * style.pixelMetric(QStyle::PM_DefaultFrameWidth);
    return needed.width() + frame <= w.width() && needed.height() <= w.height();
}

// Besides the five global windows, a second About form is shown through FormShow, and the main
// form's FormShow is run, so the filled-in texts are measured. A shrunk font must be the largest
// that fits: if a control designed at 13 px shows 11 px, then 12 px must not fit.
TEST_F(WindowsTest, EveryTextFitsItsBox) {
    about::TAboutForm extra;  // the About command's own window, with its figures shown
    extra.FormShow();
    app::MainForm->FormShow();
    std::vector<Form*> all = forms();
    all.push_back(&extra);
    for (Form* form : all) {
        SCOPED_TRACE(form->name());
        // The returned window is not needed here; the call only makes sure the form's window
        // exists before its widgets are read.
        window(*form);
        for (Control* control : form->controls()) {
            const ControlKind kind = control->kind();
            if (kind != ControlKind::Label && kind != ControlKind::Button &&
                kind != ControlKind::CheckBox) {
                continue;
            }
            SCOPED_TRACE(control->name());
            QWidget& w = widget(*control);
            EXPECT_TRUE(textFits(*control, w, w.font()))
                << shownText(w).toStdString() << " in " << w.font().pixelSize() << " px "
                << w.font().family().toStdString();
            // Smaller than designed only where the designed size would not fit, and
            // never out of reading.
            const int designed = control->font().pixelSize;
            EXPECT_LE(w.font().pixelSize(), designed);
            EXPECT_GE(w.font().pixelSize(), kSmallestFittedPixelSize);
            if (w.font().pixelSize() < designed) {
                QFont larger = w.font();
                larger.setPixelSize(w.font().pixelSize() + 1);
                EXPECT_FALSE(textFits(*control, w, larger)) << shownText(w).toStdString();
            }
        }
    }
}

// The design's own figures: place and size within the client area (-1: sized by its
// text), caption, pixel size and boldness.
struct Designed {
    const char* control;
    QRect place;
    const char* caption;
    int pixelSize = 11;
    bool bold = false;
};

void expectDesign(QtTest& test, Form& form, const std::vector<Designed>& design,
                  const std::function<QWidget&(Control&)>& widgetOf) {
    for (const Designed& d : design) {
        SCOPED_TRACE(d.control);
        Control* control = form.findControl(d.control);
        // ASSERT_NE inside this helper returns from it at the first unknown name, so the entries
        // after it go unchecked.
        ASSERT_NE(control, nullptr);
        QWidget& w = widgetOf(*control);
        if (d.place.width() < 0) {
            EXPECT_EQ(w.pos(), d.place.topLeft());
        } else {
            EXPECT_EQ(w.geometry(), d.place);
        }
        if (d.caption != nullptr) {
            EXPECT_EQ(shownText(w).toStdString(), d.caption);
        }
        // Smaller where the text would not fit its box otherwise (EveryTextFitsItsBox).
        EXPECT_LE(w.font().pixelSize(), d.pixelSize);
        EXPECT_GE(w.font().pixelSize(), kSmallestFittedPixelSize);
        EXPECT_EQ(w.font().bold(), d.bold);
    }
    (void)test;
}

// QRect(left, top, -1, -1) has width -1, which expectDesign reads as "compare the position only".
QRect at(int left, int top) {
    return QRect(left, top, -1, -1);
}

// The main window checks its size, flags, design, table columns and menus before it is shown.
// After show(), the refresh fills the table from the fixture: ads, listed second in versions.zusf,
// comes first. level1, the only list written under blocklists, shows OK.
TEST_F(WindowsTest, MainWindowAsDesigned) {
    app::TMainForm& main = *app::MainForm;
    FormWindow& shown = window(main);
    EXPECT_EQ(shown.client().size(), QSize(573, 286));
    EXPECT_EQ(shown.windowTitle(), "Zu Rodidaziz Uzovavu");
    EXPECT_TRUE(shown.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(shown.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    expectDesign(*this, main,
                 {{"Label4", at(8, 8), "Devodazirs", 11, true},
                  {"ListView1", QRect(8, 27, 557, 198), nullptr},
                  {"BitBtn1", QRect(8, 231, 121, 30), "Check for &updates"},
                  {"BitBtn2", QRect(472, 231, 93, 30), "&Close"},
                  {"Label1", at(8, 268), "Last update:", 11, true},
                  {"Label5", at(84, 268), nullptr, 11, true}},
                 [this](Control& c) -> QWidget& { return widget(c); });

    auto& table = static_cast<QTableWidget&>(widget(main.ListView1));
    EXPECT_TRUE(table.showGrid());
    ASSERT_EQ(table.columnCount(), 3);
    EXPECT_EQ(table.horizontalHeaderItem(0)->text(), "Name");
    EXPECT_EQ(table.horizontalHeaderItem(1)->text(), "Build");
    EXPECT_EQ(table.horizontalHeaderItem(2)->text(), "Status");
    EXPECT_FALSE(table.horizontalHeader()->sectionsClickable());
    EXPECT_EQ(table.selectionMode(), QAbstractItemView::SingleSelection);

    QMenuBar* bar = shown.menuBar();
    ASSERT_NE(bar, nullptr);
    std::vector<std::string> menus;
    // Each top-level menu becomes one string, its title followed by a colon and its item texts
    // separated by spaces, so the whole menu bar is compared in one expectation.
    for (QAction* top : bar->actions()) {
        std::string line = top->text().toStdString() + ":";
        for (QAction* item : top->menu()->actions()) line += " " + item->text().toStdString();
        menus.push_back(line);
    }
    EXPECT_EQ(menus,
              (std::vector<std::string>{"&File: &Exit", "&Options: Settings Rebuild the blocklists",
                                        "&Help: About"}));
    // Shown: the refresh fills the table, and the check button, first in tab order, has
    // the focus.
    main.show();
    EXPECT_EQ(shown.focusWidget(), &widget(main.BitBtn1));
    ASSERT_EQ(table.rowCount(), 2);
    EXPECT_EQ(table.item(0, 0)->text(), "ads");
    EXPECT_EQ(table.item(0, 2)->text(), "Not found");
    EXPECT_EQ(table.item(1, 0)->text(), "level1");
    EXPECT_EQ(table.item(1, 2)->text(), "OK");
}

// The update window has a close button but no minimize button. Its memo is read-only, unwrapped,
// always shows its vertical scroll bar and starts with the text "Update log".
TEST_F(WindowsTest, UpdateWindowAsDesigned) {
    update::TForm4& form = *update::Form4;
    FormWindow& shown = window(form);
    EXPECT_EQ(shown.client().size(), QSize(428, 287));
    EXPECT_EQ(shown.windowTitle(), "Update log");
    EXPECT_TRUE(shown.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(shown.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    expectDesign(*this, form,
                 {{"Memo1", QRect(0, 0, 428, 121), nullptr},
                  {"Button1", QRect(8, 127, 113, 25), "Check for updates"},
                  {"Button2", QRect(354, 127, 66, 25), "Close"},
                  {"Label1", at(86, 162), "Label1", 11, true},
                  {"Label4", at(8, 185), "Current progress:"},
                  {"ProgressBar1", QRect(8, 204, 412, 17), nullptr},
                  {"Label3", at(8, 227), "Overall progress:"},
                  {"ProgressBar2", QRect(8, 246, 412, 17), nullptr},
                  {"StatusBar1", QRect(0, 268, 428, 19), nullptr}},
                 [this](Control& c) -> QWidget& { return widget(c); });
    auto& memo = static_cast<QPlainTextEdit&>(widget(form.Memo1));
    EXPECT_TRUE(memo.isReadOnly());
    EXPECT_EQ(memo.lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(memo.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(memo.toPlainText(), "Update log");
}

// The settings window is checked by group sizes and by positions relative to one another rather
// than exact rectangles. Button1 lives inside the second group, and Label1 is styled as a link
// with underline and hand cursor.
TEST_F(WindowsTest, SettingsWindowAsDesigned) {
    settings::TSettingsForm& form = *settings::SettingsForm;
    FormWindow& shown = window(form);
    EXPECT_EQ(shown.client().size(), QSize(478, 233));
    EXPECT_EQ(shown.windowTitle(), "Application settings");
    EXPECT_FALSE(shown.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_EQ(widget(form.GroupBox1).size(), QSize(458, 81));
    EXPECT_EQ(widget(form.GroupBox2).size(), QSize(458, 99));
    EXPECT_LT(widget(form.GroupBox1).y(), widget(form.GroupBox2).y());
    // "General": Start with Windows at the top left, Close to tray below, notifications
    // to the right.
    const QRect start = widget(form.CheckBox1).geometry();
    EXPECT_EQ(widget(form.CheckBox1).parentWidget(), &widget(form.GroupBox1));
    EXPECT_GT(widget(form.CheckBox2).y(), start.y());
    EXPECT_GT(widget(form.CheckBox6).x(), start.x());
    EXPECT_EQ(widget(form.CheckBox3).parentWidget(), &widget(form.GroupBox2));
    EXPECT_EQ(widget(form.Button1).parentWidget(), &widget(form.GroupBox2));
    EXPECT_EQ(shownText(widget(form.Button1)), "Devodazir settings");
    EXPECT_TRUE(widget(form.Label1).font().underline());
    EXPECT_EQ(widget(form.Label1).cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(shownText(widget(form.Button2)), "Save");
    EXPECT_GT(widget(form.Button2).x(), widget(form.Label1).x());
    EXPECT_TRUE(static_cast<QCheckBox&>(widget(form.CheckBox2)).isChecked());
}

// The selection window has neither a close button nor a system menu. Its single-column table
// cannot be edited in place, and OK is not the default button.
TEST_F(WindowsTest, SelectionWindowAsDesigned) {
    settings::TDevodazirSet& form = *settings::DevodazirSet;
    FormWindow& shown = window(form);
    EXPECT_EQ(shown.client().size(), QSize(314, 233));
    EXPECT_EQ(shown.windowTitle(), "Devodazir settings");
    EXPECT_FALSE(shown.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(shown.windowFlags().testFlag(Qt::WindowSystemMenuHint));
    auto& table = static_cast<QTableWidget&>(widget(form.ListView1));
    EXPECT_EQ(table.size(), QSize(298, 160));
    EXPECT_TRUE(table.showGrid());
    ASSERT_EQ(table.columnCount(), 1);
    EXPECT_EQ(table.horizontalHeaderItem(0)->text(), "Name");
    EXPECT_EQ(table.editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(shownText(widget(form.Label1)), "Select blocklists to use");
    EXPECT_TRUE(widget(form.Label1).font().bold());
    EXPECT_EQ(shownText(widget(form.Label2)), "Supported blocklists:");
    EXPECT_EQ(shownText(widget(form.Label3)), "Used blocklists:");
    EXPECT_LT(widget(form.Button2).x(), widget(form.Button1).x());  // Cancel, then OK
    EXPECT_FALSE(static_cast<QPushButton&>(widget(form.Button1)).isDefault());
}

// The About window is a dialog without a minimize button. Panel1 starts at (-1, -1) and is 345
// wide, so it spans x = -1 to 343 and overhangs the 338-pixel client area on both sides.
TEST_F(WindowsTest, AboutWindowAsDesigned) {
    about::TAboutForm about;  // a fresh one, as the About command makes
    FormWindow& shown = window(about);
    EXPECT_EQ(shown.client().size(), QSize(338, 330));
    EXPECT_EQ(shown.windowTitle(), "About application");
    EXPECT_TRUE(shown.windowFlags().testFlag(Qt::Dialog));
    EXPECT_FALSE(shown.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    expectDesign(*this, about,
                 {{"Panel1", QRect(-1, -1, 345, 34), nullptr, 24, true},
                  {"Label2", at(8, 39), "Developer:", 13},
                  {"Image2", QRect(298, 48, 32, 32), nullptr},
                  {"Label3", at(8, 61), "Version:", 13},
                  {"Label1", at(8, 83), "Website:", 13},
                  {"Label23", at(131, 83), nullptr, 13},
                  {"Bevel1", QRect(8, 105, 322, 6), nullptr},
                  {"Label15", at(8, 117), "Supported blocklists:"},
                  {"Label12", at(8, 136), "Memory usage:"},
                  {"Label21", at(131, 136), "Label21"},
                  {"Label16", QRect(41, 155, 244, 48), nullptr, 13},
                  {"Image1", QRect(121, 209, 92, 26), nullptr},
                  {"Label6", QRect(41, 243, 259, 26), nullptr, 11, true},
                  {"Label7", at(121, 275), nullptr, 13},
                  {"Button1", QRect(283, 297, 47, 25), "OK"}},
                 [this](Control& c) -> QWidget& { return widget(c); });
    EXPECT_EQ(widget(about.Panel1).palette().color(QPalette::WindowText), QColor(255, 255, 255));
    EXPECT_EQ(widget(about.Label16).palette().color(QPalette::WindowText), QColor(0, 0, 128));
    EXPECT_EQ(widget(about.Label23).palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_TRUE(widget(about.Label23).font().underline());
    EXPECT_EQ(static_cast<QLabel&>(widget(about.Label16)).alignment() & Qt::AlignHCenter,
              Qt::AlignHCenter);
    EXPECT_TRUE(static_cast<QLabel&>(widget(about.Label16)).wordWrap());
    EXPECT_EQ(static_cast<QLabel&>(widget(about.Image2)).pixmap().size(), QSize(32, 32));

    // Shown: the donation picture is decoded and the OK button has the focus.
    when([&] { return about.visible(); }, [&] { about.Button1.click(); });
    about.showModal();
    EXPECT_EQ(static_cast<QLabel&>(widget(about.Image1)).pixmap().size(), QSize(92, 26));
    EXPECT_EQ(shown.focusWidget(), &widget(about.Button1));
}

}  // namespace
}  // namespace zr::ui::qt::testing
