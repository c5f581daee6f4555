#pragma once

#include <string>
#include <vector>

#include "tray/cool_tray_icon.h"
#include "ui/ui.h"

namespace zr::app {

// The main window: the blocklist table, the tray icon, the two automatic check timers
// and the commands.
class TMainForm : public ui::Form {
  public:
    TMainForm();
    ~TMainForm() override;

    // Members in the design's order of creation; menus before the controls that use them.
    ui::PopupMenu PopupMenu1;  // tray menu
    ui::MenuItem* ZuRodidazizUzovavu1 = nullptr;
    ui::MenuItem* N1 = nullptr;
    ui::MenuItem* Settings1 = nullptr;
    ui::MenuItem* Checkforupdate1 = nullptr;
    ui::MenuItem* N2 = nullptr;
    ui::MenuItem* Donate1 = nullptr;
    ui::MenuItem* Wyjd1 = nullptr;

    ui::MainMenu MainMenu1;
    ui::MenuItem* Plik1 = nullptr;
    ui::MenuItem* Wycz1 = nullptr;
    ui::MenuItem* Opcje1 = nullptr;
    ui::MenuItem* Konfiguracja1 = nullptr;
    ui::MenuItem* Resetblocklists1 = nullptr;
    ui::MenuItem* Pomoc1 = nullptr;
    ui::MenuItem* Oprogramie2 = nullptr;

    ui::PopupMenu PopupMenu2;  // table menu
    ui::MenuItem* Openafolder1 = nullptr;
    ui::MenuItem* Removeunsupportedblocklists1 = nullptr;
    ui::MenuItem* Checkforupdates1 = nullptr;
    ui::MenuItem* Setblocklists1 = nullptr;

    tray::TCoolTrayIcon CoolTrayIcon1;
    ui::Timer Timer1;
    ui::Timer Timer2;
    ui::Label Label4;
    ui::ListView ListView1;
    ui::Button BitBtn1;
    ui::Button BitBtn2;
    ui::Label Label1;
    ui::Label Label5;

    // The local manifest's section names, in file order, as of the last refresh.
    std::vector<std::string> SupportedDevodazirs;
    bool ShutdownQueried = false;

    void FormCreate();
    // The refresh (also run directly by other windows without showing this one).
    void FormShow();
    // Step 3 of the refresh: the first-run configuration check.
    void ConfigurationCheck();

    void CoolTrayIcon1DblClick();
    void ZuRodidazizUzovavu1Click();
    bool WMQueryEndSession();
    void WMEndSession(bool ending);
    void FormCloseQuery(bool& canClose);
    void Wycz1Click();
    void Wyjd1Click();
    void Timer1Timer();
    void Timer2Timer();
    void BitBtn1Click();
    void BitBtn2Click();
    void Checkforupdate1Click();
    void Checkforupdates1Click();
    void Resetblocklists1Click();
    void Removeunsupportedblocklists1Click();
    void Setblocklists1Click();
    void Konfiguracja1Click();
    void Settings1Click();
    void Openafolder1Click();
    void Oprogramie2Click();
    void Donate1Click();
    void ListView1ColumnClick(int column);

    // The donation page's address (build settings + the fixed query).
    static std::string DonationAddress();

  private:
    void designMenus();
    void designControls();
    // The automatic check tick that both timers run.
    void AutomaticCheck();
    // The first-run question and walk-through (configuration check, steps 4 to 6).
    void FirstRunConfiguration();

    // A first-run question or walk-through is open further down the stack: a nested
    // configuration check neither asks again nor starts a second walk-through.
    bool firstRunOpen_ = false;
    // The button "Check for &updates" has stopped Timer1 for the rest of the run.
    bool startupCheckCancelled_ = false;
};

extern TMainForm* MainForm;

}  // namespace zr::app
