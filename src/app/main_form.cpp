/*
 * Builds the main window: the constructor creates the tray menu, main menu and table menu, then
 * the tray icon, the two timers and the controls. Apart from the constructor, every handler body
 * is empty: only WMQueryEndSession and DonationAddress return a value.
 */
#include "app/main_form.h"

// Skeleton: the owner of this file replaces it.
namespace zr::app {

// Starts null; nothing in this file assigns it.
TMainForm* MainForm = nullptr;

// The initializer list follows the header's declaration order, which is the order C++ constructs
// the members in anyway. Timer1 is given 60000 and true, and Timer2 is given 0 and false.
TMainForm::TMainForm()
    : ui::Form("MainForm"),
      PopupMenu1(*this, "PopupMenu1"),
      MainMenu1(*this, "MainMenu1"),
      PopupMenu2(*this, "PopupMenu2"),
      CoolTrayIcon1(*this, "CoolTrayIcon1"),
      Timer1(*this, "Timer1", 60000, true),
      Timer2(*this, "Timer2", 0, false),
      Label4(*this, "Label4"),
      ListView1(*this, "ListView1"),
      BitBtn1(*this, "BitBtn1", true),
      BitBtn2(*this, "BitBtn2", true),
      Label1(*this, "Label1"),
      Label5(*this, "Label5") {}
TMainForm::~TMainForm() = default;
void TMainForm::FormCreate() {}
void TMainForm::FormShow() {}
void TMainForm::ConfigurationCheck() {}
void TMainForm::CoolTrayIcon1DblClick() {}
void TMainForm::ZuRodidazizUzovavu1Click() {}
// Always agrees, so this handler never refuses a request to end the session.
bool TMainForm::WMQueryEndSession() {
    return true;
}
void TMainForm::WMEndSession(bool) {}
void TMainForm::FormCloseQuery(bool&) {}
void TMainForm::Wycz1Click() {}
void TMainForm::Wyjd1Click() {}
void TMainForm::Timer1Timer() {}
void TMainForm::Timer2Timer() {}
void TMainForm::BitBtn1Click() {}
void TMainForm::BitBtn2Click() {}
void TMainForm::Checkforupdate1Click() {}
void TMainForm::Checkforupdates1Click() {}
void TMainForm::Resetblocklists1Click() {}
void TMainForm::Removeunsupportedblocklists1Click() {}
void TMainForm::Setblocklists1Click() {}
void TMainForm::Konfiguracja1Click() {}
void TMainForm::Settings1Click() {}
void TMainForm::Openafolder1Click() {}
void TMainForm::Oprogramie2Click() {}
void TMainForm::Donate1Click() {}
void TMainForm::ListView1ColumnClick(int) {}
// Returns an empty string, which the about dialog's donation picture hands to the shell as its
// address.
std::string TMainForm::DonationAddress() {
    return {};
}

}  // namespace zr::app
