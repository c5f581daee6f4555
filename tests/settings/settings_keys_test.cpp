// The selection window and manifest sections named like the settings of section security
// ("interval", "last update"): such a name is no blocklist choice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_form.h"
#include "settings/devodazir_set.h"
#include "settings_fixture.h"

namespace zr::settings::test {
namespace {

using SettingsKeysTest = SettingsTest;

TEST_F(SettingsKeysTest, TheSelectionWindowNeitherListsNorWritesThem) {
    writeManifest({"Interval", "alpha", "LAST UPDATE"});
    const std::string settings =
        "[security]\r\ninterval=5\r\nlast update=2012-03-23 at 14:05:09\r\n";
    folder.write("settings.dat", settings);
    folder.write("blocklists/interval", "not ours");
    start();
    std::vector<std::string> shown;
    std::string supported;
    backend.whenShown(*DevodazirSet, [&] {
        for (int i = 0; i < DevodazirSet->ListView1.count(); ++i) {
            shown.push_back(DevodazirSet->ListView1.item(i).caption());
        }
        supported = DevodazirSet->Label2.caption();
        ASSERT_TRUE(user.click(*DevodazirSet->Deselectall1));
        ASSERT_TRUE(user.click(DevodazirSet->Button1));
    });
    DevodazirSet->showModal();
    EXPECT_EQ(shown, std::vector<std::string>{"alpha"});
    EXPECT_EQ(supported, "Supported blocklists  1");
    EXPECT_EQ(settingsText(), settings + "alpha=0\r\n");
    EXPECT_EQ(folder.read("blocklists/interval"), "not ours");
    EXPECT_TRUE(errorBoxes().empty());
    // The main window still lists all three.
    EXPECT_EQ(app::MainForm->ListView1.count(), 3);
}

}  // namespace
}  // namespace zr::settings::test
