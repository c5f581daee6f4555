#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ui/ui.h"
#include "update/httpget.h"

namespace zr::update {

// The update window, "Update log": the update check reports here, whether the window
// is visible or not.
class TForm4 : public ui::Form {
  public:
    TForm4();
    ~TForm4() override;

    ui::PopupMenu PopupMenu1;
    ui::MenuItem* Savelogfile1 = nullptr;
    ui::Memo Memo1;
    ui::Button Button1;
    ui::Button Button2;
    ui::Label Label1;
    ui::Label Label4;
    ui::ProgressBar ProgressBar1;
    ui::Label Label3;
    ui::ProgressBar ProgressBar2;
    ui::StatusBar StatusBar1;
    ui::Timer Timer2;
    ui::SaveDialog SaveDialog1;
    THTTPGet HTTPGet1;

    std::int32_t CloseCountdown = 0;
    std::int32_t ContentLength = 0;

    // The preparation of a check (also run directly without showing the window).
    void FormShow();
    // The start of a check (runs also while Button1 is disabled).
    void Button1Click();
    void HTTPGet1DoneFile(const std::string& fileName, std::int64_t size);
    void HTTPGet1Error();
    void Button2Click();
    void Timer2Timer();
    void Memo1Click();
    void Savelogfile1Click();

    static bool RecycleFolder(const std::string& path);
};

extern TForm4* Form4;

}  // namespace zr::update
