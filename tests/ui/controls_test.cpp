/*
 * Tests the headless UI control model: check box click handlers, list view sorting, editing and
 * change notices, progress bar clamping, menu accelerators and lookups, and tray balloons. Most
 * tests use the UiTest fixture with its backend and simulated user. The ControlsNotifyTest tests
 * instead build their own RecordingBackend and Application, so they capture which rows or lines
 * the model reports to the backend.
 */
#include <map>

#include "ui_fixture.h"

namespace zr::ui::testing {
namespace {

// Records what the model tells the backend about controls.
class RecordingBackend : public headless::HeadlessBackend {
  public:
    // Records every notice in the order it arrives; index is the row or line, or -1 for a notice
    // about the whole control.
    void controlChanged(Control& control, Property property, int index) override {
        changes.push_back({control.name(), property, index});
    }
    struct Change {
        std::string control;
        Property property;
        int index;
        // The defaulted comparison lets EXPECT_EQ compare whole vectors of expected notices.
        friend bool operator==(const Change&, const Change&) = default;
    };
    std::vector<Change> changes;
};

using ControlsTest = UiTest;

TEST_F(ControlsTest, CheckBoxRunsItsHandlerOnEveryChangeAndOnlyThen) {
    TestForm form("Form1");
    form.show();
    std::vector<bool> seen;
    form.CheckBox1.onClick = [&] { seen.push_back(form.CheckBox1.checked()); };
    form.CheckBox1.setChecked(false);         // same state: nothing
    form.CheckBox1.setChecked(true);          // by code
    form.CheckBox1.setChecked(true);          // same state: nothing
    ASSERT_TRUE(user.click(form.CheckBox1));  // by the user: toggles
    ASSERT_TRUE(user.click(form.CheckBox1));
    // Three real changes give three calls: the change to true by code and the two user toggles.
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
}

TEST_F(ControlsTest, CheckBoxHandlerFailureKeepsTheNewState) {
    TestForm form("Form1");
    form.show();
    form.CheckBox1.onClick = [] { throw std::runtime_error("Unable to write to settings.dat"); };
    answerAllBoxes();
    ASSERT_TRUE(user.click(form.CheckBox1));
    EXPECT_TRUE(form.CheckBox1.checked());
    // The failure shows exactly one message box, and the check stays set.
    EXPECT_EQ(backend.boxes().size(), 1u);
}

// Captions in display order.
std::vector<std::string> captions(const ListView& view) {
    std::vector<std::string> result;
    for (int i = 0; i < view.count(); ++i) result.push_back(view.item(i).caption());
    return result;
}

TEST_F(ControlsTest, SortedListViewPlacesItemsByByteOrderByDefault) {
    TestForm form("Form1");
    ListView& view = form.ListView1;
    view.setSorted(true);
    for (const char* name : {"level1", "Ads", "bogon", "ads", "Zeta", "level1"}) view.add(name);
    // The default order compares bytes, so every uppercase initial comes before any lowercase one
    // and both copies of a duplicate stay.
    EXPECT_EQ(captions(view),
              (std::vector<std::string>{"Ads", "Zeta", "ads", "bogon", "level1", "level1"}));
}

TEST_F(ControlsTest, SortedListViewUsesThePluggedComparison) {
    TestForm form("Form1");
    ListView& view = form.ListView1;
    view.add("b");
    view.add("C");
    view.add("a");
    EXPECT_EQ(captions(view), (std::vector<std::string>{"b", "C", "a"}));  // unsorted: arrival
    // Returns negative, zero or positive, like strcmp, after lowercasing each byte of copies of
    // both captions.
    auto caseless = [](const std::string& left, const std::string& right) {
        std::string l = left, r = right;
        for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return l < r ? -1 : (l > r ? 1 : 0);
    };
    view.setCompare(caseless);
    // Turning sorting on re-sorts the items already present with the plugged comparison.
    view.setSorted(true);
    EXPECT_EQ(captions(view), (std::vector<std::string>{"a", "b", "C"}));
    view.add("B");  // equal to "b": after it
    EXPECT_EQ(captions(view), (std::vector<std::string>{"a", "b", "B", "C"}));
}

TEST_F(ControlsTest, CaptionEditReSortsAndOnChangeFollowsEveryItemChange) {
    TestForm form("Form1");
    form.show();
    ListView& view = form.ListView1;
    view.setSorted(true);
    view.setCheckBoxes(true);
    std::vector<std::string> changes;
    view.onChange = [&](ListItem& item) {
        changes.push_back(item.caption() + "@" + std::to_string(view.indexOf(item)));
    };
    view.add("b");
    view.add("d");
    view.add("f");
    ASSERT_TRUE(user.editCaption(view, 0, "z"));  // b -> z moves to the end
    EXPECT_EQ(captions(view), (std::vector<std::string>{"d", "f", "z"}));
    view.item(2).setCaption("a");  // by code: re-sorted too
    EXPECT_EQ(captions(view), (std::vector<std::string>{"a", "d", "f"}));
    view.item(1).setSubItem(1, "2024");  // sub-item
    // Setting sub-item 1 leaves an empty slot 0 before it.
    EXPECT_EQ(view.item(1).subItems(), (std::vector<std::string>{"", "2024"}));
    ASSERT_TRUE(user.toggleCheck(view, 2));  // tick
    view.item(2).setChecked(true);           // same state: no change
    view.item(2).setChecked(false);          // cleared
    view.item(0).setCaption("a");            // same caption: no change
    // Adding gives b@0, d@1, f@2. Renaming b to z moves it to 2, and renaming z to a moves it to
    // 0. The sub-item on d gives d@1. The tick and the clearing each give f@2. The repeated
    // checked state and the repeated caption add nothing.
    const std::vector<std::string> expected{"b@0", "d@1", "f@2", "z@2", "a@0", "d@1", "f@2", "f@2"};
    EXPECT_EQ(changes, expected);
}

TEST_F(ControlsTest, ReadOnlyListViewRefusesCaptionEdits) {
    TestForm form("Form1");
    form.show();
    form.ListView1.add("a");
    form.ListView1.setReadOnly(true);
    EXPECT_FALSE(user.editCaption(form.ListView1, 0, "b"));
    // Both the simulated user and the direct call by code are refused.
    EXPECT_FALSE(form.ListView1.editCaption(0, "b"));
    EXPECT_EQ(form.ListView1.item(0).caption(), "a");
}

TEST_F(ControlsTest, ColumnClickRunsOnlyItsHandler) {
    TestForm form("Form1");
    form.show();
    ListView& view = form.ListView1;
    view.setColumns({{"Name", 100, false}, {"Build", 60, false}});
    view.add("b");
    view.add("a");
    int clicked = -1;
    view.onColumnClick = [&](int column) { clicked = column; };
    ASSERT_TRUE(user.clickColumn(view, 1));
    EXPECT_EQ(clicked, 1);
    // The column click runs only onColumnClick, and the items keep their order.
    EXPECT_EQ(captions(view), (std::vector<std::string>{"b", "a"}));
}

TEST(ControlsNotifyTest, ListViewTellsTheBackendWhichRowsChanged) {
    RecordingBackend backend;
    Application app(backend);
    TestForm form("Form1");
    ListView& view = form.ListView1;
    view.setSorted(true);
    backend.changes.clear();
    view.add("m");
    view.add("a");
    view.item(0).setCaption("z");  // a -> z: row 0 leaves, row 1 takes it
    view.item(0).setSubItem(0, "1");
    view.clear();
    using C = RecordingBackend::Change;
    // m is inserted at 0, then a sorts before it, also at 0. Renaming a to z is a removal at 0 and
    // an insertion at 1. The sub-item edit changes row 0, which is now m. clear reports -1.
    const std::vector<C> expected{
        {"ListView1", Property::ItemInserted, 0}, {"ListView1", Property::ItemInserted, 0},
        {"ListView1", Property::ItemRemoved, 0},  {"ListView1", Property::ItemInserted, 1},
        {"ListView1", Property::ItemChanged, 0},  {"ListView1", Property::ItemsCleared, -1}};
    EXPECT_EQ(backend.changes, expected);
}

TEST(ControlsNotifyTest, MemoTellsTheBackendOfAppendedLinesAndResets) {
    RecordingBackend backend;
    Application app(backend);
    TestForm form("Form1");
    Memo memo(form, "Memo1");
    backend.changes.clear();
    memo.addLine("one");
    memo.addLine("two");
    memo.clear();
    memo.setLines({"x"});
    using C = RecordingBackend::Change;
    const std::vector<C> expected{{"Memo1", Property::LineAppended, 0},
                                  {"Memo1", Property::LineAppended, 1},
                                  {"Memo1", Property::LinesReset, -1},
                                  {"Memo1", Property::LinesReset, -1}};
    // clear and setLines each report a reset of all lines, unlike addLine, which reports the new
    // line's index.
    EXPECT_EQ(backend.changes, expected);
    EXPECT_EQ(memo.lineCount(), 1);
    EXPECT_EQ(memo.line(0), "x");
}

struct ProgressCase {
    int min;
    int max;
    int set;
    int expected;
};

class ProgressBarTest : public UiTest, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(ProgressBarTest, PositionIsClampedToTheRange) {
    const ProgressCase& c = GetParam();
    TestForm form("Form1");
    ProgressBar bar(form, "ProgressBar1");
    bar.setMax(c.max);
    bar.setMin(c.min);
    // Each case sets the range, then the position, and compares the clamped result.
    bar.setPosition(c.set);
    EXPECT_EQ(bar.position(), c.expected);
}

// For example, {10, 20, 5} is clamped up to 10, and {0, 0, 7} collapses to the only value, 0.
INSTANTIATE_TEST_SUITE_P(Cases, ProgressBarTest,
                         ::testing::Values(ProgressCase{0, 100, 50, 50},
                                           ProgressCase{0, 100, 150, 100},
                                           ProgressCase{0, 100, -5, 0}, ProgressCase{10, 20, 5, 10},
                                           ProgressCase{0, 0, 7, 0}));

TEST_F(ControlsTest, ProgressBarRangeChangeReclampsThePosition) {
    TestForm form("Form1");
    ProgressBar bar(form, "ProgressBar1");
    bar.setPosition(80);
    // Lowering max pulls the position from 80 down to 50; stepBy(-60) from 50 would give -10,
    // which is clamped to min 0.
    bar.setMax(50);
    EXPECT_EQ(bar.position(), 50);
    bar.stepBy(-60);
    EXPECT_EQ(bar.position(), 0);
}

struct HotkeyCase {
    const char* caption;
    bool autoHotkeys;
    const char* shown;
};

class HotkeyTest : public UiTest, public ::testing::WithParamInterface<HotkeyCase> {};

TEST_P(HotkeyTest, DisplayCaptionGetsTheAutomaticAccelerator) {
    TestForm form("Form1");
    PopupMenu menu(form, "PopupMenu1");
    menu.setAutoHotkeys(GetParam().autoHotkeys);
    MenuItem& item = menu.add("Item1", GetParam().caption);
    EXPECT_EQ(menu.displayCaption(item), GetParam().shown);
}

// Captions that already have '&', and separators, stay as they are; otherwise the first letter
// gets the accelerator, after the leading dots in "...more". With auto hotkeys off, nothing
// changes.
INSTANTIATE_TEST_SUITE_P(
    Cases, HotkeyTest,
    ::testing::Values(HotkeyCase{"Exit", true, "&Exit"},
                      HotkeyCase{"Check for &updates", true, "Check for &updates"},
                      HotkeyCase{"-", true, "-"}, HotkeyCase{"...more", true, "...&more"},
                      HotkeyCase{"Exit", false, "Exit"}));

TEST_F(ControlsTest, MenusFindItemsAndTheirDefault) {
    TestForm form("Form1");
    MainMenu main(form, "MainMenu1");
    MenuItem& file = main.add("Plik1", "&File");
    MenuItem& exit = file.add("Wyjd1", "E&xit");
    // find also reaches nested items, not only top-level ones.
    EXPECT_EQ(main.find("Wyjd1"), &exit);
    EXPECT_EQ(exit.parent(), &file);
    EXPECT_EQ(exit.menu(), &main);
    PopupMenu popup(form, "PopupMenu1");
    popup.add("Restore1", "Restore");
    MenuItem& check = popup.add("Check1", "Check");
    EXPECT_TRUE(popup.add("N1", "-").isSeparator());
    // The caption "-" makes a separator, and no item is the default until one is set.
    EXPECT_EQ(popup.defaultItem(), nullptr);
    check.setDefault(true);
    EXPECT_EQ(popup.defaultItem(), &check);
}

TEST_F(ControlsTest, TrayBalloonsNeedAVisibleIconAndATray) {
    TestForm form("MainForm");
    TrayIcon icon(form, "CoolTrayIcon1");
    // The icon starts hidden, so the balloon is refused.
    EXPECT_FALSE(icon.showBalloon("T", "hidden icon", BalloonIcon::Info, 3000));
    icon.setVisible(true);
    EXPECT_TRUE(icon.showBalloon("Update", "Checking for updates...", BalloonIcon::Info, 3000));
    backend.setTrayAvailable(false);
    EXPECT_FALSE(icon.available());
    EXPECT_FALSE(icon.showBalloon("T", "no tray", BalloonIcon::Info, 3000));
    // Only the balloon shown while the icon was visible and the tray available was recorded.
    ASSERT_EQ(backend.balloons().size(), 1u);
    const headless::ShownBalloon& balloon = backend.balloons()[0];
    EXPECT_EQ(balloon.title, "Update");
    EXPECT_EQ(balloon.text, "Checking for updates...");
    EXPECT_EQ(balloon.icon, BalloonIcon::Info);
    EXPECT_EQ(balloon.timeoutMs, 3000u);
}

}  // namespace
}  // namespace zr::ui::testing
