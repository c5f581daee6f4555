#pragma once

#include <QWidget>

#include "ui/control.h"

namespace zr::ui::qt {

class QtBackend;

// The widget of one control, kept in step with the model: geometry, caption, font and
// colours, enabled and visible states, cursor, popup menu, and what the kind adds.
class ControlView {
  public:
    ControlView(QtBackend& backend, Control& model) : backend_(backend), model_(model) {}
    virtual ~ControlView() = default;
    ControlView(const ControlView&) = delete;
    ControlView& operator=(const ControlView&) = delete;

    virtual QWidget& widget() = 0;
    Control& model() const { return model_; }

    // Applies one property of the model (index: the row or line it concerns).
    void sync(Property property, int index);
    // Applies everything (after creation).
    void syncAll();

  protected:
    // What the kind shows of the model; the default handles Caption by nothing.
    virtual void syncKind(Property /*property*/, int /*index*/) {}
    // Every kind-specific property at once.
    virtual void syncKindAll() {}
    // Sizes the widget; labels that size themselves override it.
    virtual void applyGeometry();
    // The design's font, shrunk where the text would not fit its box; the text colour
    // goes to the palette.
    virtual void applyFont();
    // Whether the control's text fits its designed box in `font` (kinds without a text
    // of their own: always).
    virtual bool textFits(const QFont& /*font*/) { return true; }

    QtBackend& backend_;
    Control& model_;
};

// The width a label that sizes itself may take: from its left edge to the nearest control
// beside it on the right that its text of `height` pixels would run into, or to the edge
// of its container.
int roomToTheRight(const Control& control, int height);

// Creates the widget for a control inside `parent` (the form's client area or the
// widget of the control's parent control).
ControlView* createControlView(QtBackend& backend, Control& control, QWidget* parent);

}  // namespace zr::ui::qt
