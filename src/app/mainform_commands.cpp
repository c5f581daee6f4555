/*
 * Handlers for the main window's buttons, its menu bar, the tray menu and the table menu. Most of
 * them pass the work on to the global windows: update::Form4 for checks, the two settings windows
 * for choices, a fresh about window, or the shell for folders and addresses. Rebuild asks first,
 * empties the blocklists folder and then starts a check in the update window.
 */
#include "app/main_form.h"

#include <memory>

#include "about/about_form.h"
#include "app/context.h"
#include "build_settings.h"
#include "data/paths.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "settings/devodazir_set.h"
#include "settings/settings_form.h"
#include "ui/application.h"
#include "update/form4.h"

// The commands of the main window's buttons, its menu bar, the tray menu and the table menu.
namespace zr::app {

namespace {

// Uses the shell held in the context when one is set, and the system shell otherwise.
platform::Shell& shell() {
    Context& ctx = context();
    return ctx.shell != nullptr ? *ctx.shell : platform::systemShell();
}

// Every byte but the unreserved characters of an address as %XX.
std::string percentEncoded(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        // The cast keeps bytes above 0x7F in 0..255 for the shifts: byte 0xE9 becomes "%E9", and
        // "a b" becomes "a%20b".
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' ||
                                byte == '.' || byte == '~';
        if (unreserved) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4U];
            encoded += kHex[byte & 0x0FU];
        }
    }
    return encoded;
}

}  // namespace

// Stops the start-up timer and marks the start-up check cancelled, so Timer1Timer does not switch
// the timer on again after a failed or busy tick.
void TMainForm::BitBtn1Click() {
    Timer1.setEnabled(false);
    startupCheckCancelled_ = true;
    update::Form4->showModal();
}

void TMainForm::BitBtn2Click() {
    close();
}

void TMainForm::Checkforupdate1Click() {
    const std::string& folder = context().appFolder;
    // Tested before the refresh, because the refresh's first-run walk-through may create both
    // files.
    const bool configured = platform::fileExists(data::manifestPath(folder)) &&
                            platform::fileExists(data::settingsPath(folder));
    FormShow();
    // Unconfigured, the refresh has asked the first-run question instead.
    if (configured) update::Form4->show();
}

// Starts the check first, then shows the window modally while it runs.
void TMainForm::Checkforupdates1Click() {
    update::Form4->Button1Click();
    update::Form4->showModal();
}

void TMainForm::Resetblocklists1Click() {
    ui::Application& application = ui::Application::instance();
    if (application.messageDlg("Are you sure?\nIt will remove all files stored in the blocklists "
                               "folder and download the latest set of blocklists!",
                               ui::MessageType::Confirmation,
                               ui::MessageButtons::YesNo) != ui::MessageButton::Yes) {
        return;
    }
    // Files and subfolders alike go, for good rather than to the Trash; the folder stays.
    platform::removeAllInside(data::blocklistsFolder(context().appFolder));
    update::Form4->Button1Click();
    update::Form4->showModal();
}

// Runs the same confirmation, folder emptying and check as Rebuild.
void TMainForm::Removeunsupportedblocklists1Click() {
    Resetblocklists1Click();
}

void TMainForm::Setblocklists1Click() {
    settings::DevodazirSet->showModal();
}

void TMainForm::Konfiguracja1Click() {
    settings::SettingsForm->showModal();
}

void TMainForm::Settings1Click() {
    settings::SettingsForm->show();
}

void TMainForm::Openafolder1Click() {
    shell().exploreFolder(data::blocklistsFolder(context().appFolder));
}

void TMainForm::Oprogramie2Click() {
    // A separate about window owned by this pointer, destroyed once its modal loop returns; the
    // global about::AboutForm is not touched.
    auto about = std::make_unique<about::TAboutForm>();
    about->FormCreate();
    about->showModal();
}

void TMainForm::Donate1Click() {
    shell().openUrl(DonationAddress());
}

void TMainForm::ListView1ColumnClick(int /*column*/) {}

// Only the account is percent-encoded; the other parameters are written already encoded.
std::string TMainForm::DonationAddress() {
    return std::string("https://") + build::kDonationHost +
           "/cgi-bin/webscr?cmd=_donations&business=" + percentEncoded(build::kDonationAccount) +
           "&lc=GB&item_name=Zu%20Devodazir%20Manager&currency_code=USD"
           "&bn=PP%2dDonationsBF%3abtn_donate_LG%2egif%3aNonHosted";
}

}  // namespace zr::app
