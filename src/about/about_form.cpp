/*
 * Builds the "About application" dialog. The constructor lays out every control with design, wires
 * the click handlers and runs FormCreate, which fills in the version label and the program icon.
 * FormShow runs on each showing: it loads the donation picture, then fills in the memory usage,
 * the number of manifest sections and the signature state from the application folder. The link
 * labels and both pictures open their addresses through openAddress.
 */
#include "about/about_form.h"

#include <string>
#include <string_view>

#include "about/memory_text.h"
#include "app/context.h"
#include "app/main_form.h"
#include "app/names.h"
#include "build_settings.h"
#include "data/inifile.h"
#include "data/paths.h"
#include "data/version.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/number_format.h"
#include "platform/process.h"
#include "platform/resources.h"
#include "platform/shell.h"
#include "update/manifest_signature.h"

namespace zr::about {

// Starts null; nothing in this file assigns it.
TAboutForm* AboutForm = nullptr;

namespace {

// The 13-pixel font shared by the caption labels; every other font field keeps its default.
ui::Font font13() {
    ui::Font font;
    font.pixelSize = 13;
    return font;
}

// Blue, underlined 13-pixel text, used by the two clickable labels Label23 and Label7, which also
// get the hand cursor.
ui::Font linkFont() {
    ui::Font font = font13();
    font.color = ui::colors::kBlue;
    font.underline = true;
    return font;
}

// Sets only the position: every label placed here gets a width and height of 0. Label16 and Label6
// turn auto-size off and get a real size from setBounds instead.
void place(ui::Label& label, int left, int top, std::string caption) {
    label.setBounds(left, top, 0, 0);
    label.setCaption(std::move(caption));
}

// Uses the shell the entry point or a test put in the context, and the system shell only when none
// was set.
void openAddress(const std::string& address) {
    platform::Shell* shell = app::context().shell;
    (shell != nullptr ? *shell : platform::systemShell()).openUrl(address);
}

// A view into resource bytes plus the format tag handed to setPicture ("ico" or "png"). The
// default holds no bytes and an empty tag.
struct Icon {
    std::string_view bytes;
    const char* format = "";
};

// The program's own icon: the icon file compiled into it, else the largest of the PNG
// pictures it may carry instead. Empty when it carries none.
Icon programIcon() {
    if (const std::string_view ico = platform::resourceData(app::kIconResource); !ico.empty()) {
        return {ico, "ico"};
    }
    // Tried in this order, 32 before 48 and 16; the first non-empty resource wins.
    for (const char* name : {"app-icon-32.png", "app-icon-48.png", "app-icon-16.png"}) {
        if (const std::string_view png = platform::resourceData(name); !png.empty()) {
            return {png, "png"};
        }
    }
    return {};
}

}  // namespace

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
      Button1(*this, "Button1"),
      LabelVerified(*this, "LabelVerified") {
    // Must come before FormCreate: design sets Label5 to "", so running it after FormCreate would
    // erase the version caption.
    design();
    onShow = [this] { FormShow(); };
    Button1.onClick = [this] { Button1Click(); };
    Label23.onClick = [this] { Label23Click(); };
    Image2.onClick = [this] { Image2Click(); };
    Label7.onClick = [this] { Label7Click(); };
    Image1.onClick = [this] { Image1Click(); };
    FormCreate();
}

TAboutForm::~TAboutForm() = default;

void TAboutForm::design() {
    setCaption("About application");
    setClientSize(338, 330);
    setBorderStyle(ui::BorderStyle::Dialog);
    setBorderIcons({.systemMenu = true, .minimize = false, .maximize = false});
    setPosition(ui::FormPosition::DesktopCenter);

    ui::Font banner;
    banner.family = "Arial Narrow";
    banner.pixelSize = 24;
    banner.bold = true;
    banner.color = ui::colors::kWhite;
    banner.charset = "EASTEUROPE";
    // Starts at -1,-1 and is 345 wide, a few pixels past the 338-pixel client width on both sides.
    Panel1.setBounds(-1, -1, 345, 34);
    Panel1.setCaption("Zu Rodidaziz Uzovavu");
    Panel1.setFont(banner);
    Panel1.setSystemColor(ui::SystemColor::InactiveCaption);

    for (ui::Label* label : {&Label2, &Label4, &Label3, &Label5, &Label1}) {
        label->setFont(font13());
    }
    place(Label2, 8, 39, "Developer:");
    place(Label4, 131, 39, build::kDeveloperName);
    Image2.setBounds(298, 48, 32, 32);
    Image2.setCursor(ui::Cursor::Hand);
    place(Label3, 8, 61, "Version:");
    // Left empty here; FormCreate writes the version.
    place(Label5, 131, 61, "");
    place(Label1, 8, 83, "Website:");
    Label23.setFont(linkFont());
    Label23.setCursor(ui::Cursor::Hand);
    place(Label23, 131, 83, build::kDeveloperWebsite);

    Bevel1.setBounds(8, 105, 322, 6);

    place(Label15, 8, 117, "Supported blocklists:");
    // Label22 and LabelVerified stay empty until FormShow fills them.
    place(Label22, 131, 117, "");
    place(LabelVerified, 175, 117, "");
    place(Label12, 8, 136, "Memory usage:");
    // A placeholder caption until FormShow writes the memory figure.
    place(Label21, 131, 136, "Label21");

    ui::Font appeal = font13();
    appeal.color = ui::colors::kNavy;
    Label16.setFont(appeal);
    Label16.setAutoSize(false);
    Label16.setAlignment(ui::Alignment::Center);
    Label16.setWordWrap(true);
    Label16.setBounds(41, 155, 244, 48);
    Label16.setCaption(
        "Show your appreciation!\r\nDonate future development of Zu Rodidaziz Uzovavu!");

    Image1.setBounds(121, 209, 92, 26);
    Image1.setCursor(ui::Cursor::Hand);
    Image1.setTransparent(true);

    // Starts from the form's own font, not font13, and adds bold.
    ui::Font thanks = font();
    thanks.bold = true;
    Label6.setFont(thanks);
    Label6.setAutoSize(false);
    Label6.setAlignment(ui::Alignment::Center);
    Label6.setWordWrap(true);
    Label6.setBounds(41, 243, 259, 26);
    Label6.setCaption(std::string("I'm highly thankful for \r\nthe network infrastructure from ") +
                      build::kSponsorName + "!");

    Label7.setFont(linkFont());
    Label7.setCursor(ui::Cursor::Hand);
    place(Label7, 121, 275, build::kSponsorWebsite);

    Button1.setCaption("OK");
    Button1.setBounds(283, 297, 47, 25);
    Button1.setTabOrder(0);
}

void TAboutForm::FormCreate() {
    Label5.setCaption(data::GetFileVersionString(app::context().exeName));
    const Icon icon = programIcon();
    // Without any icon resource, neither the window icon nor Image2 gets a picture. With one, the
    // same bytes serve both, tagged only for Image2.
    if (!icon.bytes.empty()) {
        setIconData(std::string(icon.bytes));
        Image2.setPicture(std::string(icon.bytes), icon.format);
    }
}

// The picture first: when the memory query then fails, the window opens with the picture
// and the old figures.
void TAboutForm::FormShow() {
    Image1.setPicture(std::string(platform::resourceData(kDonateResource)), "gif");

    const platform::MemoryQuery memory = queryMemory();
    if (!memory.ok) {
        // Label22 and LabelVerified are set only after this point, so they also keep their earlier
        // text when the query fails.
        throw Error(osErrorText(memory.errorCode, memory.errorText));
    }
    // For example, 1536 bytes gives tenths = (15360 + 512) / 1024 = 15, which reads "1.5 K" when
    // the separator is ".".
    Label21.setCaption(formatKilobytes(memory.residentBytes, platform::userDecimalSeparator()));

    const std::string manifest = data::manifestPath(app::context().appFolder);
    Label22.setCaption(std::to_string(data::IniFile(manifest).sections().size()));
    const bool verified =
        update::manifestVerificationText(app::context().appFolder).starts_with("verified");
    LabelVerified.setCaption(verified ? "(signature verified)" : "(not verified)");
    // Checked only after all three labels were written, so a missing manifest blanks the count,
    // its caption and the signature note alike.
    if (!platform::fileExists(manifest)) {
        Label22.setCaption("");
        Label15.setCaption("");
        LabelVerified.setCaption("");
    }
}

void TAboutForm::Button1Click() {
    close();
}

void TAboutForm::Label23Click() {
    // Opens the label's current caption, which design set to the developer website, and then
    // closes the dialog; Label7Click opens its address but keeps the dialog open.
    openAddress(Label23.caption());
    close();
}

void TAboutForm::Image2Click() {
    // Opens the build setting directly rather than Label23's caption.
    openAddress(build::kDeveloperWebsite);
}

void TAboutForm::Label7Click() {
    openAddress(Label7.caption());
}

void TAboutForm::Image1Click() {
    openAddress(app::TMainForm::DonationAddress());
}

}  // namespace zr::about
