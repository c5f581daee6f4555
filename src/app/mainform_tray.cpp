#include "app/main_form.h"

#include "settings/settings_form.h"
#include "ui/application.h"
#include "update/form4.h"

// Life in the notification area: bringing the window back, the close rule, the end of
// the session, Exit, and the two automatic check timers.
namespace zr::app {

void TMainForm::CoolTrayIcon1DblClick() {
    CoolTrayIcon1.RestoreMainWindow();
}

void TMainForm::ZuRodidazizUzovavu1Click() {
    CoolTrayIcon1.RestoreMainWindow();
}

void TMainForm::FormCloseQuery(bool& canClose) {
    // Before the first settings load the box holds its design state, ticked.
    canClose = !settings::SettingsForm->CheckBox2.checked() || ShutdownQueried;
    if (!canClose) {
        CoolTrayIcon1.HideMainWindow();
        CoolTrayIcon1.SetIconVisible(true);
    }
}

bool TMainForm::WMQueryEndSession() {
    // Remembered for good: a logoff that another program then cancels still lets every
    // later close end the program, whatever "Close to tray" says.
    ShutdownQueried = true;
    return true;
}

void TMainForm::WMEndSession(bool ending) {
    // Every setting is written the moment it changes: there is nothing left to save.
    if (ending) ui::Application::instance().terminate();
}

void TMainForm::Wycz1Click() {
    ui::Application& application = ui::Application::instance();
    if (application.messageDlg("Do you really want to exit?", ui::MessageType::Confirmation,
                               ui::MessageButtons::YesNo) == ui::MessageButton::Yes) {
        application.terminate();
    }
}

void TMainForm::Wyjd1Click() {
    Wycz1Click();
}

void TMainForm::Timer1Timer() {
    // Stopped before the sequence runs, so that a tick due while a step waits in a modal
    // window does not run the whole sequence (and the first-run question) again inside it.
    // A tick that fails starts it again: the retry comes 60 seconds later.
    Timer1.setEnabled(false);
    try {
        AutomaticCheck();
    } catch (...) {
        if (!startupCheckCancelled_) Timer1.setEnabled(true);
        throw;
    }
    // Another process (the command line from cron) was checking the folder: this start-up
    // check did not run, and comes again 60 seconds later like one that failed.
    if (update::Form4->folderWasBusy && !startupCheckCancelled_) Timer1.setEnabled(true);
}

void TMainForm::Timer2Timer() {
    AutomaticCheck();
}

void TMainForm::AutomaticCheck() {
    FormShow();
    settings::SettingsForm->FormShow();
    update::Form4->FormShow();
    // The download begun by the preparation is still running, so this start begins no
    // second one; its other steps show again in the update log.
    update::Form4->Button1Click();
    if (settings::SettingsForm->CheckBox6.checked()) {
        CoolTrayIcon1.ShowBalloon("Zu RodidazizUzovavu", "Checking for updates...",
                                  ui::BalloonIcon::Info, 10);
    }
    Timer1.setEnabled(false);
    BitBtn1.setCaption("Check for updates");
}

}  // namespace zr::app
