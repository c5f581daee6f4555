#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_form.h"
#include "app_fixture.h"
#include "settings/devodazir_set.h"
#include "settings/settings_form.h"
#include "update/form4.h"

namespace zr::app::test {
namespace {

constexpr const char* kQuestion =
    "Application have to configure settings and blocklists. Do you want to do it now?";

class FirstRunTest : public AppTest {
  protected:
    // Answers the first-run question with `answer` and records every box.
    void answerQuestion(ui::MessageButton answer) {
        backend.answerBoxes(
            [answer](const ui::MessageBoxSpec& spec) -> std::optional<ui::MessageButton> {
                if (spec.caption == "Warning") return answer;
                if (spec.buttons == ui::MessageButtons::Ok) return ui::MessageButton::Ok;
                return std::nullopt;
            });
    }

    // What the selection window listed when it opened: "name" or "name (ticked)".
    std::vector<std::string> selectionList() const {
        std::vector<std::string> rows;
        const ui::ListView& list = settings::DevodazirSet->ListView1;
        for (int i = 0; i < list.count(); ++i) {
            rows.push_back(list.item(i).caption() + (list.item(i).checked() ? " (ticked)" : ""));
        }
        return rows;
    }

    // Error boxes carry the application's title.
    int errorBoxes() const { return boxesCaptioned("Zu Rodidaziz Uzovavu"); }
};

TEST_F(FirstRunTest, FirstStartEndToEndFromTheStartUpTick) {
    start();
    serveManifest({{"beta", 201203231}, {"alpha", 201203232}});
    answerQuestion(ui::MessageButton::Yes);
    int updateWindowShown = 0;
    std::vector<std::string> listed;
    backend.whenShown(*update::Form4, [&] { ++updateWindowShown; });
    backend.whenShown(*settings::DevodazirSet, [&] {
        listed = selectionList();
        settings::DevodazirSet->Button1.click();
    });

    backend.advance(59'999);
    EXPECT_EQ(backend.boxes().size(), 0U);
    backend.advance(1);
    backend.settle();

    ASSERT_EQ(boxesCaptioned("Warning"), 1);
    const ui::MessageBoxSpec& question = backend.boxes().front().spec;
    EXPECT_EQ(question.text, kQuestion);
    EXPECT_EQ(question.type, ui::MessageType::Warning);
    EXPECT_EQ(question.buttons, ui::MessageButtons::YesNo);
    EXPECT_EQ(question.defaultButton, ui::MessageButton::Yes);
    EXPECT_EQ(question.cancelButton, ui::MessageButton::No);

    EXPECT_EQ(updateWindowShown, 1);
    EXPECT_EQ(listed, (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_TRUE(folder.exists("versions.zusf"));
    EXPECT_EQ(errorBoxes(), 0);
    EXPECT_FALSE(terminated());
    // The walk-through ends on "not performed!" in red, then the tick goes on.
    const int notPerformed = backend.position("Label5=not performed!");
    ASSERT_GE(notPerformed, 0);
    EXPECT_GT(backend.position("Memo1 cleared"), -1);
    EXPECT_EQ(tableRows(), (std::vector<std::string>{"alpha|2012-03-23 [ 2 ]|Unused",
                                                     "beta|2012-03-23 [ 1 ]|Unused"}));
    EXPECT_FALSE(main().Timer1.enabled());
}

TEST_F(FirstRunTest, WalkThroughFromTheTrayLeavesNotPerformedInRed) {
    start();
    serveManifest({{"one", 201203231}, {"two", 201203232}});
    answerQuestion(ui::MessageButton::Yes);
    backend.whenShown(*settings::DevodazirSet, [] { settings::DevodazirSet->Button1.click(); });

    main().CoolTrayIcon1.doubleClick();
    EXPECT_TRUE(main().visible());
    EXPECT_EQ(boxesCaptioned("Warning"), 1);
    EXPECT_EQ(main().Label5.caption(), "not performed!");
    EXPECT_EQ(main().Label5.font().color, (ui::Color{255, 0, 0}));
    EXPECT_EQ(tableRows(), (std::vector<std::string>{"one|2012-03-23 [ 1 ]|Unused",
                                                     "two|2012-03-23 [ 2 ]|Unused"}));
    EXPECT_EQ(errorBoxes(), 0);

    // The next refresh shows the stamp that the walk-through's preparation wrote.
    main().FormShow();
    EXPECT_NE(main().Label5.caption(), "not performed!");
    EXPECT_NE(main().Label5.caption(), "not performed");
    EXPECT_EQ(main().Label5.font().color, (ui::Color{0, 128, 0}));
}

TEST_F(FirstRunTest, AnswerNoEndsTheProgramAndLeavesDefaults) {
    answerQuestion(ui::MessageButton::No);
    start();
    backend.advance(60'000);
    EXPECT_EQ(boxesCaptioned("Warning"), 1);
    EXPECT_TRUE(terminated());
    EXPECT_TRUE(folder.exists("settings.dat"));
    EXPECT_NE(folder.read("settings.dat").find("interval=5"), std::string::npos);
    EXPECT_FALSE(folder.exists("versions.zusf"));
}

TEST_F(FirstRunTest, SettingsAreDeletedBeforeTheQuestionWhenTheManifestIsGone) {
    folder.write("settings.dat",
                 "[general]\r\nclosetotray=0\r\n[security]\r\ninterval=3\r\nalpha=1\r\n"
                 "last update=2012-03-23 at 14:05:09\r\n");
    std::string atQuestion;
    backend.answerBoxes([&](const ui::MessageBoxSpec& spec) -> std::optional<ui::MessageButton> {
        if (spec.caption != "Warning") return std::nullopt;
        atQuestion = folder.read("settings.dat");
        return ui::MessageButton::No;
    });
    start();
    main().FormShow();
    EXPECT_EQ(atQuestion.find("alpha"), std::string::npos);
    EXPECT_EQ(atQuestion.find("last update"), std::string::npos);
    EXPECT_EQ(atQuestion.find("closetotray"), std::string::npos);
    EXPECT_NE(atQuestion.find("interval=5"), std::string::npos);
    // The settings window's boxes reflect the file as it now is.
    EXPECT_TRUE(settings::SettingsForm->CheckBox2.checked());
    EXPECT_TRUE(terminated());
}

TEST_F(FirstRunTest, NoQuestionOnTopOfAnOpenOne) {
    // Ticks come while the question waits: the start-up tick after a minute and the
    // periodic one every hour. Neither asks again.
    folder.write("settings.dat", "[security]\r\ninterval=1\r\n");
    backend.answerBoxes([&](const ui::MessageBoxSpec& spec) -> std::optional<ui::MessageButton> {
        if (spec.buttons == ui::MessageButtons::Ok) return ui::MessageButton::Ok;
        if (backend.nowMs() < 3ull * 3600 * 1000) return std::nullopt;
        return ui::MessageButton::No;
    });
    start();
    main().CoolTrayIcon1.doubleClick();
    EXPECT_GE(backend.nowMs(), 3ull * 3600 * 1000);
    EXPECT_EQ(boxesCaptioned("Warning"), 1);
    EXPECT_EQ(errorBoxes(), 0);
    EXPECT_TRUE(terminated());
}

TEST_F(FirstRunTest, FailedCheckInTheWalkThroughAsksNoSecondQuestion) {
    start();
    // The server has no manifest: the check fails, the update window is closed by the
    // user, and the selection window's own refresh finds the manifest still missing.
    answerQuestion(ui::MessageButton::Yes);
    backend.whenShown(*update::Form4, [] { update::Form4->Button2.click(); });
    int selectionShown = 0;
    backend.whenShown(*settings::DevodazirSet, [&] {
        ++selectionShown;
        settings::DevodazirSet->Button2.click();
    });
    main().CoolTrayIcon1.doubleClick();
    backend.settle();

    EXPECT_EQ(boxesCaptioned("Warning"), 1);
    EXPECT_EQ(selectionShown, 1);
    EXPECT_EQ(errorBoxes(), 0);
    EXPECT_EQ(main().Label5.caption(), "not performed!");
    EXPECT_FALSE(folder.exists("versions.zusf"));
    EXPECT_FALSE(terminated());

    // Once the walk-through is over, the next refresh asks again.
    answerQuestion(ui::MessageButton::No);
    main().FormShow();
    EXPECT_EQ(boxesCaptioned("Warning"), 2);
    EXPECT_TRUE(terminated());
}

TEST_F(FirstRunTest, WalkThroughWaitsForAnUpdateWindowThatIsOpenAlready) {
    start();
    // The user has the update window open (its check held back by the server) when a
    // refresh asks the question: the walk-through does not show it a second time but waits
    // until the check has run and the window has closed itself.
    folder.write("settings.dat", "[security]\r\ninterval=5\r\n");
    serveManifest({{"one", 201203231}});
    zr::test::FaultRoute held =
        zr::test::FaultRoute::text(manifest({{"one", 201203231}}, server.url("/files/")));
    held.stallBeforeHeaders = true;
    server.route("/blocklists/versions.zusf", held);
    backend.answerBoxes([&](const ui::MessageBoxSpec& spec) -> std::optional<ui::MessageButton> {
        if (spec.buttons == ui::MessageButtons::Ok) return ui::MessageButton::Ok;
        server.release();
        return ui::MessageButton::Yes;
    });
    backend.whenShown(*update::Form4, [this] { main().Checkforupdate1->click(); });
    backend.whenShown(*settings::DevodazirSet, [] { settings::DevodazirSet->Button1.click(); });

    main().BitBtn1.click();
    backend.settle();

    EXPECT_EQ(boxesCaptioned("Warning"), 1);
    EXPECT_EQ(errorBoxes(), 0);
    EXPECT_EQ(backend.timesShown(*update::Form4), 1);
    EXPECT_EQ(backend.timesShown(*settings::DevodazirSet), 1);
    EXPECT_TRUE(folder.exists("versions.zusf"));
    EXPECT_FALSE(update::Form4->visible());
    EXPECT_EQ(main().Label5.caption(), "not performed!");
}

TEST_F(FirstRunTest, WalkThroughStartedWhileTheSelectionWindowOpens) {
    // "Set blocklists" without a local manifest: the selection window's own refresh asks
    // the question. The walk-through does not show that window a second time; it opens
    // once, after the walk-through, listing the fresh manifest.
    start();
    folder.write("settings.dat", "[security]\r\ninterval=5\r\n");
    serveManifest({{"one", 201203231}});
    answerQuestion(ui::MessageButton::Yes);
    std::vector<std::string> listed;
    backend.whenShown(*settings::DevodazirSet, [&] {
        listed = selectionList();
        settings::DevodazirSet->Button2.click();
    });
    main().Setblocklists1->click();
    backend.settle();

    EXPECT_EQ(boxesCaptioned("Warning"), 1);
    EXPECT_EQ(errorBoxes(), 0);
    EXPECT_EQ(backend.timesShown(*update::Form4), 1);
    EXPECT_EQ(backend.timesShown(*settings::DevodazirSet), 1);
    EXPECT_EQ(listed, (std::vector<std::string>{"one"}));
}

}  // namespace
}  // namespace zr::app::test
