#pragma once

#include "ui/ui.h"

namespace zr::about {

// "About application". The "About" command creates a fresh one for every opening.
class TAboutForm : public ui::Form {
  public:
    TAboutForm();
    ~TAboutForm() override;

    ui::Panel Panel1;
    ui::Label Label2;
    ui::Label Label4;
    ui::Image Image2;
    ui::Label Label3;
    ui::Label Label5;
    ui::Label Label1;
    ui::Label Label23;
    ui::Bevel Bevel1;
    ui::Label Label15;
    ui::Label Label22;
    ui::Label Label12;
    ui::Label Label21;
    ui::Label Label16;
    ui::Image Image1;
    ui::Label Label6;
    ui::Label Label7;
    ui::Button Button1;

    void FormCreate();
    void FormShow();
    void Button1Click();
    void Label23Click();
    void Image2Click();
    void Label7Click();
    void Image1Click();
};

extern TAboutForm* AboutForm;

}  // namespace zr::about
