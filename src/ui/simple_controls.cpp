/*
 * Model side of a few simple controls. Each setter returns early on a value equal to the current
 * one, otherwise stores it and reports through changed() which Property moved, so a backend
 * updates only that part. The progress bar keeps min <= position <= max after every call.
 */
#include "ui/controls.h"

#include <algorithm>

namespace zr::ui {

ProgressBar::ProgressBar(Form& owner, std::string name)
    : Control(owner, std::move(name), ControlKind::ProgressBar) {}

void ProgressBar::setMin(int min) {
    if (min_ == min) return;
    min_ = min;
    // Raising the minimum above the maximum drags the maximum along. Example: range 0..100 at
    // position 50, setMin(120) gives 120..120, reports Range, and then setPosition moves the
    // position to 120 and reports Position.
    max_ = std::max(max_, min_);
    changed(Property::Range);
    setPosition(position_);
}

void ProgressBar::setMax(int max) {
    if (max_ == max) return;
    max_ = max;
    // Lowering the maximum below the minimum pulls the minimum down. Example: setMax(-5) on 0..100
    // gives -5..-5, and the position becomes -5.
    min_ = std::min(min_, max_);
    changed(Property::Range);
    setPosition(position_);
}

void ProgressBar::setPosition(int position) {
    // The value is clamped before the equality check, so an out-of-range request that clamps to
    // the current position reports nothing. std::clamp needs min_ <= max_, which both range
    // setters keep.
    position = std::clamp(position, min_, max_);
    if (position_ == position) return;
    position_ = position;
    changed(Property::Position);
}

void ProgressBar::setSmooth(bool smooth) {
    if (smooth_ == smooth) return;
    smooth_ = smooth;
    changed(Property::Style);
}

StatusBar::StatusBar(Form& owner, std::string name)
    : Control(owner, std::move(name), ControlKind::StatusBar) {}

GroupBox::GroupBox(Form& owner, std::string name)
    : Control(owner, std::move(name), ControlKind::GroupBox) {}

Panel::Panel(Form& owner, std::string name) : Control(owner, std::move(name), ControlKind::Panel) {}

void Panel::setBevelOuter(bool raised) {
    if (bevelOuter_ == raised) return;
    bevelOuter_ = raised;
    changed(Property::Style);
}

Bevel::Bevel(Form& owner, std::string name) : Control(owner, std::move(name), ControlKind::Bevel) {}

Image::Image(Form& owner, std::string name) : Control(owner, std::move(name), ControlKind::Image) {}

void Image::setPicture(std::string data, std::string format) {
    // Either part differing counts as a change, so a new format with the same bytes still reports
    // Picture.
    if (pictureData_ == data && pictureFormat_ == format) return;
    pictureData_ = std::move(data);
    pictureFormat_ = std::move(format);
    changed(Property::Picture);
}

void Image::setTransparent(bool on) {
    if (transparent_ == on) return;
    transparent_ = on;
    changed(Property::Style);
}

void Image::click() {
    if (onClick) onClick();
}

}  // namespace zr::ui
