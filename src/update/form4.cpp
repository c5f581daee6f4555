#include "update/form4.h"

// Skeleton: the owner of this file replaces it.
namespace zr::update {

TForm4* Form4 = nullptr;

TForm4::TForm4()
    : ui::Form("Form4"),
      PopupMenu1(*this, "PopupMenu1"),
      Memo1(*this, "Memo1"),
      Button1(*this, "Button1"),
      Button2(*this, "Button2"),
      Label1(*this, "Label1"),
      Label4(*this, "Label4"),
      ProgressBar1(*this, "ProgressBar1"),
      Label3(*this, "Label3"),
      ProgressBar2(*this, "ProgressBar2"),
      StatusBar1(*this, "StatusBar1"),
      Timer2(*this, "Timer2", 1, false),
      SaveDialog1(*this, "SaveDialog1") {}
TForm4::~TForm4() = default;
void TForm4::FormShow() {}
void TForm4::Button1Click() {}
void TForm4::HTTPGet1DoneFile(const std::string&, std::int64_t) {}
void TForm4::HTTPGet1Error() {}
void TForm4::Button2Click() {}
void TForm4::Timer2Timer() {}
void TForm4::Memo1Click() {}
void TForm4::Savelogfile1Click() {}
bool TForm4::RecycleFolder(const std::string&) {
    return false;
}

}  // namespace zr::update
