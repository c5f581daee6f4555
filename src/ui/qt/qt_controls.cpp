/*
 * Builds and updates the Qt widgets that mirror the model's controls. createControlView picks a
 * view class by the control's kind, creates it inside the given parent and runs syncAll once.
 * After that, model changes arrive one property at a time through sync. sync applies the shared
 * properties first, then passes the property to the kind's syncKind, and after caption, geometry
 * or style changes it fits the font and sizes the widget again. applyFont shrinks the font one
 * pixel at a time until the kind's textFits accepts it, and self-sizing labels ask roomToTheRight
 * how wide they may grow. Clicks go back to the model through backend_.deliver, never by a direct
 * call from the widget.
 */
#include "ui/qt/qt_controls.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>

#include <algorithm>

#include "ui/controls.h"
#include "ui/form.h"
#include "ui/menu.h"
#include "ui/qt/qt_backend_impl.h"
#include "ui/qt/qt_list_view.h"
#include "ui/qt/qt_memo.h"
#include "ui/qt/qt_style.h"

namespace zr::ui::qt {

// --- common properties ---------------------------------------------------------------

void ControlView::sync(Property property, int index) {
    QWidget& w = widget();
    switch (property) {
        case Property::Geometry:
            applyGeometry();
            break;
        case Property::Font:
            applyFont();
            applyGeometry();  // a label that sizes itself follows its font
            break;
        case Property::Color:
            // When the model's system colour gives no valid QColor, background filling is turned
            // off so the widget paints no background of its own. The Window, Base and Button roles
            // are all set because plain widgets, text areas and buttons each fill from a different
            // role.
            if (QColor color = toQColor(model_.systemColor()); color.isValid()) {
                QPalette palette = w.palette();
                palette.setColor(QPalette::Window, color);
                palette.setColor(QPalette::Base, color);
                palette.setColor(QPalette::Button, color);
                w.setPalette(palette);
                w.setAutoFillBackground(true);
            } else {
                w.setAutoFillBackground(false);
            }
            applyFont();  // the text colour rides on the same palette
            break;
        case Property::Enabled:
            w.setEnabled(model_.enabled());
            break;
        case Property::Visible:
            w.setVisible(model_.visible());
            break;
        case Property::Cursor:
            if (model_.cursor() == Cursor::Hand) {
                w.setCursor(Qt::PointingHandCursor);
            } else {
                w.unsetCursor();
            }
            break;
        case Property::PopupMenu:
            // The custom policy makes Qt emit customContextMenuRequested, which the handler
            // connected in syncAll turns into the model menu's popup.
            w.setContextMenuPolicy(model_.popupMenu() != nullptr ? Qt::CustomContextMenu
                                                                 : Qt::DefaultContextMenu);
            break;
        case Property::TabOrder:
            // StrongFocus takes focus from both Tab and a click; NoFocus removes the widget from
            // the tab chain and from click focus.
            w.setFocusPolicy(model_.tabStop() ? Qt::StrongFocus : Qt::NoFocus);
            break;
        default:
            break;
    }
    // The kind-specific step runs after the shared properties and before the refresh below, so a
    // new caption is already on the widget when its fit is measured.
    syncKind(property, index);
    if (property == Property::Caption || property == Property::Geometry ||
        property == Property::Style) {
        applyFont();      // a new text or box may need a smaller size to fit
        applyGeometry();  // a label that sizes itself follows its text
    }
}

void ControlView::syncAll() {
    QWidget& w = widget();
    w.setObjectName(toQString(model_.name()));
    // The lambda reads popupMenu when the request comes in, so a menu assigned to the control
    // later is used without reconnecting.
    QObject::connect(&w, &QWidget::customContextMenuRequested, &w, [this] {
        if (PopupMenu* menu = model_.popupMenu()) {
            backend_.deliver([menu] { menu->popup(); });
        }
    });
    // Kind state goes first so the Caption pass in the loop measures text in a widget whose
    // alignment and wrap mode are already set. Geometry is not in the list; the Caption pass and
    // the call after the loop size the widget.
    syncKindAll();
    for (Property property :
         {Property::Font, Property::Color, Property::Enabled, Property::Visible, Property::Cursor,
          Property::PopupMenu, Property::TabOrder, Property::Caption}) {
        sync(property, -1);
    }
    applyGeometry();
}

void ControlView::applyGeometry() {
    const Rect& r = model_.geometry();
    // The rectangle is in the coordinates of the widget's Qt parent.
    widget().setGeometry(r.left, r.top, r.width, r.height);
}

void ControlView::applyFont() {
    QWidget& w = widget();
    const Font& font = model_.font();
    QFont shown = toQFont(font);
    // The boxes are designed for Tahoma. A text that does not fit its box in the font at
    // hand (a stand-in family of other metrics, a longer build setting) is made smaller
    // until it does.
    while (shown.pixelSize() > kSmallestFittedPixelSize && !textFits(shown)) {
        shown.setPixelSize(shown.pixelSize() - 1);
    }
    w.setFont(shown);
    // The palette is read back after setFont and only the three text roles are changed, so
    // background colours set in sync are kept.
    QPalette palette = w.palette();
    const QColor color = toQColor(font.color);
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    w.setPalette(palette);
}

// Only controls with the same parent control are compared, and the limit starts at the parent
// control's width, or at the form's client width for top-level controls.
int roomToTheRight(const Control& control, int height) {
    const Rect& box = control.geometry();
    int right = control.parent() != nullptr ? control.parent()->geometry().width
                                            : control.owner().clientWidth();
    for (const Control* other : control.owner().controls()) {
        if (other == &control || other->parent() != control.parent()) {
            continue;
        }
        const Rect& beside = other->geometry();
        // A label that sizes itself has no designed height: its text's is taken.
        const int besideHeight = std::max(beside.height, height);
        // A control counts only if it starts strictly right of this one's left edge and the two
        // vertical bands overlap. Example: box left 10, top 20, text height 15; a sibling at left
        // 120, top 25, height 0 gets height 15, and 25 < 35 and 20 < 40, so right becomes at most
        // 120 and the result is 110.
        if (beside.left > box.left && beside.top < box.top + height &&
            box.top < beside.top + besideHeight) {
            right = std::min(right, beside.left);
        }
    }
    // The result is not clamped: a box that starts at or beyond the limit gets zero or less, and
    // no text fits that.
    return right - box.left;
}

namespace {

// --- Label ------------------------------------------------------------------------------

class LabelView final : public QLabel, public ControlView {
  public:
    LabelView(QtBackend& backend, Label& model, QWidget* parent)
        : QLabel(parent), ControlView(backend, model), label_(model) {
        // Plain text keeps captions from being read as rich text. Zero margin and indent put the
        // text at the designed box's corner.
        setTextFormat(Qt::PlainText);
        setMargin(0);
        setIndent(0);
    }
    QWidget& widget() override { return *this; }

  protected:
    void syncKind(Property property, int) override {
        if (property == Property::Caption) {
            setText(toQString(label_.caption()));
        } else if (property == Property::Style) {
            // A style change rebuilds alignment and wrap mode together.
            syncKindAll();
        }
    }
    void syncKindAll() override {
        Qt::Alignment horizontal = Qt::AlignLeft;
        if (label_.alignment() == Alignment::Center) horizontal = Qt::AlignHCenter;
        if (label_.alignment() == Alignment::Right) horizontal = Qt::AlignRight;
        // Text always hangs from the top. Any alignment other than Center or Right stays left.
        setAlignment(horizontal | Qt::AlignTop);
        setWordWrap(label_.wordWrap());
        // Changing the wrap mode changes the height a self-sizing label needs, so sizing follows.
        applyGeometry();
    }
    void applyGeometry() override {
        const Rect& r = label_.geometry();
        if (!label_.autoSize()) {
            setGeometry(r.left, r.top, r.width, r.height);
        } else if (label_.wordWrap() && r.width > 0) {
            // A wrapping label keeps its width and takes the height of its lines.
            setGeometry(r.left, r.top, r.width, std::max(r.height, heightForWidth(r.width)));
        } else {
            // A self-sizing label that does not wrap takes its single-line natural size and
            // ignores the designed width and height.
            const QSize size = sizeHint();
            setGeometry(r.left, r.top, size.width(), size.height());
        }
    }
    bool textFits(const QFont& font) override {
        const QString shown = text();
        if (shown.isEmpty()) {
            return true;
        }
        const QFontMetrics metrics(font);
        const Rect& box = label_.geometry();
        // A fixed box or a wrapping label is measured inside its designed width. The height of 1
        // << 20 leaves the height free, and only a fixed box also has to fit its designed height,
        // because a self-sizing wrapping label grows instead.
        if (!label_.autoSize() || label_.wordWrap()) {
            if (box.width <= 0) {
                // With no width to measure against the text is accepted, so the font is not shrunk
                // down to the floor.
                return true;
            }
            const int flags =
                static_cast<int>(alignment()) | (label_.wordWrap() ? Qt::TextWordWrap : 0);
            const QRect needed =
                metrics.boundingRect(QRect(0, 0, box.width, 1 << 20), flags, shown);
            return needed.width() <= box.width &&
                   (label_.autoSize() || needed.height() <= box.height);
        }
        const QSize needed = metrics.size(0, shown);
        // The text's own height is passed so siblings beside that line of text, not beside the
        // designed box, limit the width.
        return needed.width() <= roomToTheRight(label_, needed.height());
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Only a left-button release inside the label counts as a click; a release after dragging
        // outside is left to QLabel.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            Label& label = label_;
            // The delivered call captures the model, not this view.
            backend_.deliver([&label] { label.click(); });
            return;
        }
        QLabel::mouseReleaseEvent(event);
    }

  private:
    Label& label_;
};

// --- Button -----------------------------------------------------------------------------

class ButtonView final : public QPushButton, public ControlView {
  public:
    ButtonView(QtBackend& backend, Button& model, QWidget* parent)
        : QPushButton(parent), ControlView(backend, model), button_(model) {
        // With autoDefault off, focus does not make the button the default; only the model's
        // isDefault decides, through setDefault in syncKindAll.
        setAutoDefault(false);
        connect(this, &QPushButton::clicked, this, [this] {
            Button& button = button_;
            backend_.deliver([&button] { button.click(); });
        });
    }
    QWidget& widget() override { return *this; }

  protected:
    void syncKind(Property property, int) override {
        if (property == Property::Caption) {
            setText(toQString(button_.caption()));
        } else if (property == Property::Style) {
            syncKindAll();
        }
    }
    void syncKindAll() override { setDefault(button_.isDefault()); }
    bool textFits(const QFont& font) override {
        // TextShowMnemonic measures with ampersand markers removed, as the button shows them. The
        // button margin and the frame on both sides are added to the text's width.
        const QSize needed = QFontMetrics(font).size(Qt::TextShowMnemonic, text());
        const int frame = style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, this) +
                          2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
        const Rect& box = button_.geometry();
        return text().isEmpty() ||
               (needed.width() + frame <= box.width && needed.height() <= box.height);
    }

  private:
    Button& button_;
};

// --- CheckBox ---------------------------------------------------------------------------

class CheckBoxView final : public QCheckBox, public ControlView {
  public:
    CheckBoxView(QtBackend& backend, CheckBox& model, QWidget* parent)
        : QCheckBox(parent), ControlView(backend, model), box_(model) {
        // The model decides the state: the user's click toggles it there, and the box
        // shows whatever the model holds afterwards (a handler may have changed it).
        connect(this, &QCheckBox::clicked, this, [this] {
            // By the time clicked fires QCheckBox has already toggled itself. This puts back the
            // model's value, so the visible state changes only when a Checked sync arrives.
            setChecked(box_.checked());
            CheckBox& box = box_;
            backend_.deliver([&box] { box.click(); });
        });
    }
    QWidget& widget() override { return *this; }

  protected:
    void syncKind(Property property, int) override {
        if (property == Property::Caption) {
            setText(toQString(box_.caption()));
        } else if (property == Property::Checked) {
            setChecked(box_.checked());
        }
    }
    void syncKindAll() override { setChecked(box_.checked()); }
    bool textFits(const QFont& font) override {
        const QSize needed = QFontMetrics(font).size(Qt::TextShowMnemonic, text());
        // The indicator and its spacing to the text share the designed width with the caption.
        const int indicator = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this) +
                              style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, this);
        const Rect& box = box_.geometry();
        return text().isEmpty() ||
               (needed.width() + indicator <= box.width && needed.height() <= box.height);
    }

  private:
    CheckBox& box_;
};

// --- ProgressBar ------------------------------------------------------------------------

class ProgressBarView final : public QProgressBar, public ControlView {
  public:
    ProgressBarView(QtBackend& backend, ProgressBar& model, QWidget* parent)
        : QProgressBar(parent), ControlView(backend, model), bar_(model) {
        // The bar draws no percentage text.
        setTextVisible(false);
    }
    QWidget& widget() override { return *this; }

  protected:
    void syncKind(Property property, int) override {
        if (property == Property::Range || property == Property::Position) {
            syncKindAll();
        }
    }
    void syncKindAll() override {
        // Qt turns an empty range into a busy animation; an empty bar is what is meant.
        if (bar_.max() <= bar_.min()) {
            // A range of 0 to 1 at value 0 gives an empty bar. For example, min 0 and max 0 show
            // empty rather than busy.
            setRange(0, 1);
            setValue(0);
            return;
        }
        setRange(bar_.min(), bar_.max());
        setValue(bar_.position());
    }

  private:
    ProgressBar& bar_;
};

// --- StatusBar --------------------------------------------------------------------------

class StatusBarView final : public QStatusBar, public ControlView {
  public:
    StatusBarView(QtBackend& backend, StatusBar& model, QWidget* parent)
        : QStatusBar(parent), ControlView(backend, model), bar_(model) {
        setSizeGripEnabled(false);
        // The panel is a Qt child of the status bar. Stretch 1 lets it fill the bar's width.
        panel_ = new QLabel(this);
        panel_->setTextFormat(Qt::PlainText);
        panel_->setObjectName(QStringLiteral("panel"));
        panel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel_->setIndent(2);
        addWidget(panel_, 1);
    }
    QWidget& widget() override { return *this; }
    QLabel& panel() { return *panel_; }

  protected:
    void syncKind(Property property, int) override {
        if (property == Property::Caption) {
            // The Caption property shows the bar's text, not a caption.
            panel_->setText(toQString(bar_.text()));
        }
    }
    void applyFont() override {
        ControlView::applyFont();
        // textFits keeps its default here, so the font is never shrunk. The panel is given the
        // same font explicitly.
        panel_->setFont(font());
    }

  private:
    StatusBar& bar_;
    QLabel* panel_ = nullptr;
};

// --- GroupBox ---------------------------------------------------------------------------

class GroupBoxView final : public QGroupBox, public ControlView {
  public:
    GroupBoxView(QtBackend& backend, GroupBox& model, QWidget* parent)
        : QGroupBox(parent), ControlView(backend, model) {}
    QWidget& widget() override { return *this; }

  protected:
    void syncKind(Property property, int) override {
        if (property == Property::Caption) {
            // GroupBox keeps the default textFits, so its title font is never shrunk to fit.
            setTitle(toQString(model_.caption()));
        }
    }
};

// --- Panel ------------------------------------------------------------------------------

// A raised (or flat) panel with its caption centred, as a banner.
class PanelView final : public QFrame, public ControlView {
  public:
    PanelView(QtBackend& backend, zr::ui::Panel& model, QWidget* parent)
        : QFrame(parent), ControlView(backend, model), panel_(model) {}
    QWidget& widget() override { return *this; }

  protected:
    void syncKind(Property property, int) override {
        if (property == Property::Caption) {
            // The caption exists only in paintEvent, so a caption change just schedules a repaint.
            update();
        } else if (property == Property::Style) {
            syncKindAll();
        }
    }
    void syncKindAll() override {
        // bevelOuter gives a raised one-pixel panel; otherwise no frame is drawn.
        setFrameStyle(panel_.bevelOuter() ? (QFrame::Panel | QFrame::Raised) : QFrame::NoFrame);
        setLineWidth(1);
    }
    void paintEvent(QPaintEvent* event) override {
        QFrame::paintEvent(event);
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        // The caption is drawn after the frame, centred inside the frame's contents rectangle, in
        // the widget font and the WindowText colour set by applyFont.
        painter.drawText(contentsRect(), Qt::AlignCenter, toQString(panel_.caption()));
    }

  private:
    zr::ui::Panel& panel_;
};

// --- Bevel ------------------------------------------------------------------------------

// A sunken line along the top edge of its rectangle.
class BevelView final : public QWidget, public ControlView {
  public:
    BevelView(QtBackend& backend, Bevel& model, QWidget* parent)
        : QWidget(parent), ControlView(backend, model) {
        // Mouse events pass through to whatever lies beneath the line.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QWidget& widget() override { return *this; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Dark));
        // A dark row with a light row below it gives the sunken look. Only the top two pixel rows
        // are painted, whatever the height.
        painter.drawLine(0, 0, width() - 1, 0);
        painter.setPen(palette().color(QPalette::Light));
        painter.drawLine(0, 1, width() - 1, 1);
    }
};

// --- Image ------------------------------------------------------------------------------

class ImageView final : public QLabel, public ControlView {
  public:
    ImageView(QtBackend& backend, Image& model, QWidget* parent)
        : QLabel(parent), ControlView(backend, model), image_(model) {
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
        setMargin(0);
    }
    QWidget& widget() override { return *this; }

  protected:
    void syncKind(Property property, int) override {
        // Geometry changes also decode the picture again, because the designed width is passed to
        // decodePixmap.
        if (property == Property::Picture || property == Property::Geometry) {
            syncKindAll();
        }
    }
    void syncKindAll() override {
        // Shown at its own size from the top left corner, as designed.
        setPixmap(
            decodePixmap(image_.pictureData(), image_.pictureFormat(), image_.geometry().width));
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            Image& image = image_;
            backend_.deliver([&image] { image.click(); });
            return;
        }
        QLabel::mouseReleaseEvent(event);
    }

  private:
    Image& image_;
};

}  // namespace

ControlView* createControlView(QtBackend& backend, Control& control, QWidget* parent) {
    ControlView* view = nullptr;
    switch (control.kind()) {
        case ControlKind::Label:
            // Each view created here is a QWidget with parent as its Qt parent, so Qt deletes it
            // along with that parent.
            view = new LabelView(backend, static_cast<Label&>(control), parent);
            break;
        case ControlKind::Button:
            view = new ButtonView(backend, static_cast<Button&>(control), parent);
            break;
        case ControlKind::CheckBox:
            view = new CheckBoxView(backend, static_cast<CheckBox&>(control), parent);
            break;
        case ControlKind::Memo:
            // Memo and list views come from their own factories.
            view = createMemoView(backend, static_cast<Memo&>(control), parent);
            break;
        case ControlKind::ListView:
            view = createListViewView(backend, static_cast<ListView&>(control), parent);
            break;
        case ControlKind::ProgressBar:
            view = new ProgressBarView(backend, static_cast<ProgressBar&>(control), parent);
            break;
        case ControlKind::StatusBar:
            view = new StatusBarView(backend, static_cast<StatusBar&>(control), parent);
            break;
        case ControlKind::GroupBox:
            view = new GroupBoxView(backend, static_cast<GroupBox&>(control), parent);
            break;
        case ControlKind::Panel:
            view = new PanelView(backend, static_cast<Panel&>(control), parent);
            break;
        case ControlKind::Bevel:
            view = new BevelView(backend, static_cast<Bevel&>(control), parent);
            break;
        case ControlKind::Image:
            view = new ImageView(backend, static_cast<Image&>(control), parent);
            break;
    }
    // syncAll runs here, after construction, because virtual calls made inside the ControlView
    // constructor would not reach the kind's overrides.
    view->syncAll();
    return view;
}

}  // namespace zr::ui::qt
