#include "about/about_form.h"

// Skeleton: the owner of this file replaces it.
namespace zr::about {

TAboutForm* AboutForm = nullptr;

TAboutForm::TAboutForm()
    : ui::Form("AboutForm"),
      Panel1(*this, "Panel1"),
      Label2(*this, "Label2"),
      Label4(*this, "Label4"),
      Image2(*this, "Image2"),
      Label3(*this, "Label3"),
      Label5(*this, "Label5"),
      Label1(*this, "Label1"),
      Label23(*this, "Label23"),
      Bevel1(*this, "Bevel1"),
      Label15(*this, "Label15"),
      Label22(*this, "Label22"),
      Label12(*this, "Label12"),
      Label21(*this, "Label21"),
      Label16(*this, "Label16"),
      Image1(*this, "Image1"),
      Label6(*this, "Label6"),
      Label7(*this, "Label7"),
      Button1(*this, "Button1") {}
TAboutForm::~TAboutForm() = default;
void TAboutForm::FormCreate() {}
void TAboutForm::FormShow() {}
void TAboutForm::Button1Click() {}
void TAboutForm::Label23Click() {}
void TAboutForm::Image2Click() {}
void TAboutForm::Label7Click() {}
void TAboutForm::Image1Click() {}

}  // namespace zr::about
