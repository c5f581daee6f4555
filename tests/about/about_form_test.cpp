/*
 * Tests the about window through a headless UI backend. Each test gets a temporary application
 * folder, a shell that records the addresses it is asked to open, and message boxes that are
 * answered with OK at once. The fixture points the process-wide context at these and resets the
 * shell and executable name when it is torn down. open() registers the actions to run once the
 * window is shown, then closes the window with OK unless an action already closed it. The tests
 * cover the layout, what creation fills in, the blocklist count and signature status from the
 * local manifest, the memory figure and its failure, and the links.
 */
#include "about/about_form.h"
#include "platform/files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app/context.h"
#include "app/main_form.h"
#include "app/names.h"
#include "build_settings.h"
#include "platform/process.h"
#include "platform/resources.h"
#include "platform/shell.h"
#include "support/temp_app_folder.h"
#include "ui/headless/driver.h"
#include "ui/headless/headless_backend.h"

namespace zr::about {
namespace {

// Only openUrl keeps a record, in call order; exploring a folder and moving to the trash report
// success and do nothing.
class RecordingShell : public platform::Shell {
  public:
    bool openUrl(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
    bool exploreFolder(const std::string&) override { return true; }
    bool moveToTrash(const std::string&) override { return true; }
    std::vector<std::string> opened;
};

// Kilobytes from the figure "1234.5 K" / "1234 K".
double kilobytes(const std::string& figure) {
    // strtod reads the leading number and stops at the space before K, so "1234.5 K" gives 1234.5;
    // a figure without a number gives 0.
    return std::strtod(figure.c_str(), nullptr);
}

class AboutFormTest : public ::testing::Test {
  protected:
    // Members are built in declaration order, so the backend exists before the application is
    // built on it here.
    AboutFormTest() : application(std::make_unique<ui::Application>(backend)) {
        application->setTitle("Zu Rodidaziz Uzovavu");
        app::Context& context = app::context();
        context.appFolder = folder.path();
        context.shell = &shell;
        // This test program carries the version record.
        context.exeName = std::filesystem::path(platform::executablePath()).filename().string();
        // Every box is answered with OK, so an error box never blocks the modal loop; the backend
        // still keeps each box for errorBoxes().
        backend.answerBoxes([](const ui::MessageBoxSpec&) -> std::optional<ui::MessageButton> {
            return ui::MessageButton::Ok;
        });
    }
    ~AboutFormTest() override {
        // The application is destroyed first, while the shell is still set; then the context's
        // shell and executable name are reset so that later tests start from the same state.
        application.reset();
        app::Context& context = app::context();
        context.shell = nullptr;
        context.exeName = "zodaraziz";
    }

    // Opens the window as the About command does and runs `whileOpen` in it; the window
    // is closed by OK afterwards unless the action closed it.
    void open(TAboutForm& form, const std::function<void()>& whileOpen = {}) {
        // The action runs inside the modal loop once the window is shown. The closing click is
        // skipped when the action closed the window, and a failed click ends the lambda through
        // ASSERT_TRUE.
        backend.whenShown(form, [&] {
            if (whileOpen) whileOpen();
            if (form.visible()) {
                ASSERT_TRUE(user.click(form.Button1));
            }
        });
        form.showModal();
    }

    std::vector<std::string> errorBoxes() const {
        std::vector<std::string> texts;
        // Only error boxes count; information or other boxes recorded by the backend are left out.
        for (const auto& box : backend.boxes()) {
            if (box.spec.type == ui::MessageType::Error) texts.push_back(box.spec.text);
        }
        return texts;
    }

    zr::test::TempAppFolder folder;
    RecordingShell shell;
    ui::headless::HeadlessBackend backend;
    std::unique_ptr<ui::Application> application;
    ui::headless::Driver user;
};

TEST_F(AboutFormTest, DesignOfTheWindow) {
    TAboutForm form;
    EXPECT_EQ(form.caption(), "About application");
    EXPECT_EQ(form.clientWidth(), 338);
    EXPECT_EQ(form.clientHeight(), 330);
    EXPECT_EQ(form.borderStyle(), ui::BorderStyle::Dialog);
    EXPECT_FALSE(form.borderIcons().minimize);
    EXPECT_FALSE(form.borderIcons().maximize);
    EXPECT_EQ(form.position(), ui::FormPosition::DesktopCenter);
    EXPECT_EQ(form.font().family, "Tahoma");
    EXPECT_EQ(form.font().pixelSize, 11);

    // The panel starts one pixel outside the client area and, at 345, is wider than the 338-pixel
    // client width.
    EXPECT_EQ(form.Panel1.geometry(), (ui::Rect{-1, -1, 345, 34}));
    EXPECT_EQ(form.Panel1.caption(), "Zu Rodidaziz Uzovavu");
    EXPECT_EQ(form.Panel1.font().family, "Arial Narrow");
    EXPECT_EQ(form.Panel1.font().pixelSize, 24);
    EXPECT_TRUE(form.Panel1.font().bold);
    EXPECT_EQ(form.Panel1.font().color, ui::colors::kWhite);
    EXPECT_EQ(form.Panel1.font().charset, "EASTEUROPE");
    EXPECT_EQ(form.Panel1.systemColor(), ui::SystemColor::InactiveCaption);

    struct Text {
        const ui::Label& label;
        int left;
        int top;
        std::string caption;
        int pixels;
    };
    // Each row gives a label's left, top, caption and font pixel size; SCOPED_TRACE names the
    // label when a check fails.
    const Text texts[] = {
        {form.Label2, 8, 39, "Developer:", 13},
        {form.Label4, 131, 39, build::kDeveloperName, 13},
        {form.Label3, 8, 61, "Version:", 13},
        {form.Label1, 8, 83, "Website:", 13},
        {form.Label23, 131, 83, build::kDeveloperWebsite, 13},
        {form.Label15, 8, 117, "Supported blocklists:", 11},
        {form.Label22, 131, 117, "", 11},
        {form.Label12, 8, 136, "Memory usage:", 11},
        {form.Label21, 131, 136, "Label21", 11},
        {form.Label16, 41, 155,
         "Show your appreciation!\r\nDonate future development of Zu Rodidaziz Uzovavu!", 13},
        {form.Label6, 41, 243,
         std::string("I'm highly thankful for \r\nthe network infrastructure from ") +
             build::kSponsorName + "!",
         11},
        {form.Label7, 121, 275, build::kSponsorWebsite, 13},
    };
    for (const Text& t : texts) {
        SCOPED_TRACE(t.label.name());
        EXPECT_EQ(t.label.geometry().left, t.left);
        EXPECT_EQ(t.label.geometry().top, t.top);
        EXPECT_EQ(t.label.caption(), t.caption);
        EXPECT_EQ(t.label.font().pixelSize, t.pixels);
    }
    EXPECT_EQ(form.Label5.geometry().left, 131);
    EXPECT_EQ(form.Label5.geometry().top, 61);
    for (const ui::Label* link : {&form.Label23, &form.Label7}) {
        EXPECT_EQ(link->font().color, ui::colors::kBlue);
        EXPECT_TRUE(link->font().underline);
        EXPECT_EQ(link->cursor(), ui::Cursor::Hand);
    }
    EXPECT_EQ(form.Label16.geometry(), (ui::Rect{41, 155, 244, 48}));
    EXPECT_EQ(form.Label16.alignment(), ui::Alignment::Center);
    EXPECT_TRUE(form.Label16.wordWrap());
    EXPECT_EQ(form.Label16.font().color, ui::colors::kNavy);
    EXPECT_EQ(form.Label6.geometry(), (ui::Rect{41, 243, 259, 26}));
    EXPECT_EQ(form.Label6.alignment(), ui::Alignment::Center);
    EXPECT_TRUE(form.Label6.font().bold);

    EXPECT_EQ(form.Image2.geometry(), (ui::Rect{298, 48, 32, 32}));
    EXPECT_EQ(form.Image2.cursor(), ui::Cursor::Hand);
    EXPECT_EQ(form.Bevel1.geometry(), (ui::Rect{8, 105, 322, 6}));
    EXPECT_EQ(form.Image1.geometry(), (ui::Rect{121, 209, 92, 26}));
    EXPECT_EQ(form.Image1.cursor(), ui::Cursor::Hand);
    EXPECT_EQ(form.Button1.geometry(), (ui::Rect{283, 297, 47, 25}));
    EXPECT_EQ(form.Button1.caption(), "OK");
    // OK comes first in tab order: every other control that takes focus by tab must have a higher
    // order.
    for (const ui::Control* control : form.controls()) {
        if (control != &form.Button1 && control->tabStop()) {
            EXPECT_GT(control->tabOrder(), form.Button1.tabOrder()) << control->name();
        }
    }
}

TEST_F(AboutFormTest, CreationFillsTheVersionAndTheProgramIcon) {
    TAboutForm form;
    // The fixture made the test program the executable name, so this version comes from the test
    // program's version record.
    EXPECT_EQ(form.Label5.caption(), "1.1.0.0");
    // The program's own icon: the icon file compiled in, else its PNG picture; with none,
    // the window has no icon of its own and Image2 stays empty.
    std::string_view icon = platform::resourceData(app::kIconResource);
    std::string format = "ico";
    // The loop stops at the first PNG found; when the icon resource was found, it breaks at once
    // and the format stays "ico".
    for (const char* png : {"app-icon-32.png", "app-icon-48.png", "app-icon-16.png"}) {
        if (!icon.empty()) break;
        icon = platform::resourceData(png);
        format = "png";
    }
    EXPECT_EQ(form.iconData(), icon);
    EXPECT_EQ(form.Image2.pictureData(), icon);
    if (!icon.empty()) {
        EXPECT_EQ(form.Image2.pictureFormat(), format);
    }
    // Not shown yet: the figures wait for the showing step.
    EXPECT_EQ(form.Label21.caption(), "Label21");
    EXPECT_TRUE(form.Image1.pictureData().empty());
}

TEST_F(AboutFormTest, SupportedBlocklistsFromTheLocalManifest) {
    struct Case {
        std::optional<std::string> manifest;
        std::string count;
        std::string caption;
        std::optional<std::string> signature;  // the one that vouched for it, as a check keeps it
        std::string verified;
    };
    // As minisign writes it; the about window only reads that there is one.
    const std::string signature =
        "untrusted comment: signature from minisign secret key\n"
        "RUTPOhClpCk54MCtfrpxsBzMkViXTOAWdAe5lg40Vp1Z2yQ57RCeKrw4dt0VGQcltnQNGvQoda40QfQqF9b+"
        "s6M67kHZ"
        "M99CYwY=\n"
        "trusted comment: release 1\n"
        "sk9aReKQAV55/"
        "R7URPNfs7ro42FjMBN4UBEYcW2D1DTWHUTSH6gllVGzzwxCJD0q8QJkHwYnVDyfsakLiVzpAQ==\n";
    // Without a manifest file the count, caption and status are all empty, even with a signature
    // file. An empty manifest counts 0. Only a readable signature reads as verified; a text that
    // is no signature does not.
    const Case cases[] = {
        {std::nullopt, "", "", std::nullopt, ""},
        {std::nullopt, "", "", signature, ""},
        {std::string(), "0", "Supported blocklists:", std::nullopt, "(not verified)"},
        {std::string("[a]\r\nversion=1\r\n[b]\r\n[c]\r\nurl=x\r\n"), "3",
         "Supported blocklists:", std::nullopt, "(not verified)"},
        {std::string("[a]\r\nversion=1\r\n"), "1", "Supported blocklists:", signature,
         "(signature verified)"},
        {std::string("[a]\r\nversion=1\r\n"), "1",
         "Supported blocklists:", std::string("no signature"), "(not verified)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count + c.verified);
        // Both files are removed before each case, so no case sees the manifest or signature of
        // the one before.
        std::filesystem::remove(folder.file("versions.zusf"));
        std::filesystem::remove(folder.file("versions.zusf.minisig"));
        if (c.manifest) folder.write("versions.zusf", *c.manifest);
        if (c.signature) folder.write("versions.zusf.minisig", *c.signature);
        TAboutForm form;
        open(form);
        EXPECT_EQ(form.Label22.caption(), c.count);
        EXPECT_EQ(form.Label15.caption(), c.caption);
        EXPECT_EQ(form.LabelVerified.caption(), c.verified);
    }
    // No case, a missing or empty manifest included, may raise an error box.
    EXPECT_TRUE(errorBoxes().empty());
}

TEST_F(AboutFormTest, ShowingLoadsTheDonationPictureAndTheMemoryFigure) {
    TAboutForm form;
    open(form);
    EXPECT_EQ(form.Image1.pictureData(), platform::resourceData("donate.gif"));
    EXPECT_EQ(form.Image1.pictureFormat(), "gif");
    const std::string figure = form.Label21.caption();
    // Whole kilobytes, or one decimal from 1 to 9 (never ".0"), then a space and K.
    EXPECT_TRUE(std::regex_match(figure, std::regex("[0-9]+(\\.[1-9])? K"))) << figure;
    const platform::MemoryQuery now = platform::queryResidentMemory();
    ASSERT_TRUE(now.ok);
    // The figure must be within 20% of the resident size read right after, since memory moves
    // between the two readings.
    EXPECT_NEAR(kilobytes(figure), static_cast<double>(now.residentBytes) / 1024.0,
                static_cast<double>(now.residentBytes) / 1024.0 * 0.2);
}

// Every opening is a new window with the figures of that moment.
TEST_F(AboutFormTest, TwoOpeningsShowTheWorkingSetOfTheirMoment) {
    std::string first;
    {
        TAboutForm form;
        open(form);
        first = form.Label21.caption();
    }
    // 48 MiB are allocated and one byte of every 4096 is written so that the pages become
    // resident; the second figure must then exceed the first by more than 40 MiB, counted in
    // kilobytes.
    constexpr std::size_t kGrowth = 48u << 20;
    std::vector<char> ballast(kGrowth);
    for (std::size_t i = 0; i < ballast.size(); i += 4096) ballast[i] = 1;
    TAboutForm form;
    open(form);
    EXPECT_NE(form.Label21.caption(), first);
    EXPECT_GT(kilobytes(form.Label21.caption()), kilobytes(first) + 40.0 * 1024);
    // Reading the ballast after the second opening keeps it in use until that figure has been
    // taken.
    EXPECT_EQ(ballast[4096], 1);
}

TEST_F(AboutFormTest, FailedMemoryQueryIsReportedAndTheWindowStillOpens) {
    folder.write("versions.zusf", "[a]\r\n");
    struct Case {
        int code;
        std::string text;
        std::string box;
    };
    // A failure with a code and text is shown as a system error with both; a code of zero gives
    // the generic text instead.
    const Case cases[] = {
        {13, "Permission denied", "System Error.  Code: 13.\r\nPermission denied."},
        {0, "", "A call to an OS function failed."},
    };
    for (const Case& c : cases) {
        backend.clearBoxes();
        TAboutForm form;
        // The stub replaces the memory query and returns a failed result carrying this case's code
        // and text.
        form.queryMemory = [&c] {
            platform::MemoryQuery failed;
            failed.errorCode = c.code;
            failed.errorText = c.text;
            return failed;
        };
        bool visible = false;
        // The window must still be visible while open runs its action: the failed query is
        // reported, but the window still shows.
        open(form, [&] { visible = form.visible(); });
        EXPECT_TRUE(visible);
        EXPECT_EQ(errorBoxes(), std::vector<std::string>{c.box});
        // The picture came first; the figures keep their texts.
        EXPECT_FALSE(form.Image1.pictureData().empty());
        EXPECT_EQ(form.Label21.caption(), "Label21");
        EXPECT_EQ(form.Label22.caption(), "");
        EXPECT_EQ(form.Label15.caption(), "Supported blocklists:");
    }
}

TEST_F(AboutFormTest, LinksOpenTheirAddressesAndOnlyTheWebsiteLabelCloses) {
    TAboutForm form;
    bool openAfterLinks = false;
    // Image2, Label7 and Image1 open their addresses and leave the window open with no modal
    // result; Label23 opens the developer site and closes the window, so open() skips its OK
    // click.
    open(form, [&] {
        ASSERT_TRUE(user.click(form.Image2));
        ASSERT_TRUE(user.click(form.Label7));
        ASSERT_TRUE(user.click(form.Image1));
        openAfterLinks = form.visible() && form.modalResult() == ui::ModalResult::None;
        ASSERT_TRUE(user.click(form.Label23));
    });
    EXPECT_TRUE(openAfterLinks);
    EXPECT_FALSE(form.visible());
    // The addresses follow the click order; the developer website appears twice because Image2 and
    // Label23 both open it.
    EXPECT_EQ(shell.opened, (std::vector<std::string>{
                                build::kDeveloperWebsite, build::kSponsorWebsite,
                                app::TMainForm::DonationAddress(), build::kDeveloperWebsite}));
}

}  // namespace
}  // namespace zr::about
