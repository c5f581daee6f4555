#pragma once

#include <functional>

#include "platform/process.h"
#include "ui/ui.h"

namespace zr::about {

// "About application". The "About" command creates a fresh one for every opening.
class TAboutForm : public ui::Form {
  public:
    // Runs the creation step (FormCreate) at once, as creating the window does.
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
    // Added to the design: beside the number, whether the local manifest's signature was
    // verified, "(signature verified)" or "(not verified)"; empty without a manifest.
    ui::Label LabelVerified;

    void FormCreate();
    void FormShow();
    void Button1Click();
    void Label23Click();
    void Image2Click();
    void Label7Click();
    void Image1Click();

    // The memory query of the showing step; tests put a failing one in its place.
    std::function<platform::MemoryQuery()> queryMemory = platform::queryResidentMemory;

  private:
    void design();
};

extern TAboutForm* AboutForm;

// The name of the donation button picture among the resources compiled into the program.
inline constexpr const char* kDonateResource = "donate.gif";

}  // namespace zr::about
