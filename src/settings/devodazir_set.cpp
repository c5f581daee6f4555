#include "settings/devodazir_set.h"

// Skeleton: the owner of this file replaces it.
namespace zr::settings {

TDevodazirSet* DevodazirSet = nullptr;

TDevodazirSet::TDevodazirSet()
    : ui::Form("DevodazirSet"),
      PopupMenu1(*this, "PopupMenu1"),
      Label1(*this, "Label1"),
      ListView1(*this, "ListView1"),
      Label2(*this, "Label2"),
      Label3(*this, "Label3"),
      Button2(*this, "Button2"),
      Button1(*this, "Button1") {}
TDevodazirSet::~TDevodazirSet() = default;
void TDevodazirSet::FormShow() {}
void TDevodazirSet::ListView1Change(ui::ListItem&) {}
void TDevodazirSet::Selectall1Click() {}
void TDevodazirSet::Deselectall1Click() {}
void TDevodazirSet::Button1Click() {}
void TDevodazirSet::Button2Click() {}

}  // namespace zr::settings
