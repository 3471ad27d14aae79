#include "app/app_settings.h"
#include "app/l10n.h"
#include "manual_loop.h"
#include "platform/defaults/user_defaults.h"
#include "settingsui/search_tab.h"
#include "settingsui/setting_picker.h"
#include "settingsui/settings_switch.h"
#include "temp_dir.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace kestran {
namespace {

class SearchTabTest : public ::testing::Test {
protected:
    TempDir dir;
    UserDefaults defaults{dir.file("defaults.json")};
    AppSettings settings{defaults};
    ManualLoop loop;
    bool battery = false;

    void SetUp() override { Lang::use("en"); }

    std::unique_ptr<SearchTab> make()
    {
        return std::make_unique<SearchTab>(settings, loop, [this] { return battery; });
    }
    // The pickers in layout order: mains, battery, expiry, failures, length.
    static std::vector<QComboBox*> pickers(const SearchTab& tab)
    {
        std::vector<QComboBox*> combos;
        for (QComboBox* c : tab.findChildren<QComboBox*>())
            combos.push_back(c);
        return combos;
    }
};

TEST_F(SearchTabTest, PickersWriteTheirEntriesValues)
{
    auto tab = make();
    const auto combos = pickers(*tab);
    ASSERT_EQ(combos.size(), 5u);
    EXPECT_EQ(combos[0]->count(), 14);

    QTest::keyClick(combos[0], Qt::Key_Home);
    EXPECT_EQ(settings.autoScan.get(), 0);
    QTest::keyClick(combos[1], Qt::Key_End);
    EXPECT_EQ(settings.autoScanBattery.get(), -1);
    QTest::keyClick(combos[2], Qt::Key_Home);
    EXPECT_EQ(settings.expireHours.get(), 0);
    QTest::keyClick(combos[3], Qt::Key_End);
    EXPECT_EQ(settings.maxAttempts.get(), 10);

    EXPECT_EQ(combos[4]->currentText(), "10 s"); // the default is selected
    QTest::keyClick(combos[4], Qt::Key_Home);
    EXPECT_EQ(settings.scanWindow.get(), 5.0);
    QTest::keyClick(combos[4], Qt::Key_Down);
    EXPECT_EQ(settings.scanWindow.get(), 7.0);
}

TEST_F(SearchTabTest, StoredValueThatIsNoEntrySelectsNothingUntilOneIsPicked)
{
    settings.autoScan = 100;
    auto tab = make();
    QComboBox* mains = pickers(*tab)[0];
    EXPECT_EQ(mains->currentIndex(), -1);
    QTest::keyClick(mains, Qt::Key_Down);
    EXPECT_EQ(settings.autoScan.get(), 0);
    settings.autoScan = 101; // changed elsewhere: followed
    EXPECT_EQ(mains->currentIndex(), -1);
}

TEST_F(SearchTabTest, EntryTexts)
{
    auto tab = make();
    const auto combos = pickers(*tab);
    const auto texts = [](QComboBox* c) {
        std::vector<std::string> all;
        for (int i = 0; i < c->count(); ++i)
            all.push_back(c->itemText(i).toStdString());
        return all;
    };
    EXPECT_EQ(texts(combos[2]), (std::vector<std::string>{"Off", "6 h", "12 h", "24 h", "48 h"}));
    EXPECT_EQ(texts(combos[3]), (std::vector<std::string>{"1 — right after the first", "2", "3",
                                                          "4", "5", "7", "10"}));
    EXPECT_EQ(texts(combos[4]), (std::vector<std::string>{"5 s", "7 s", "10 s", "15 s", "20 s"}));
}

TEST_F(SearchTabTest, PowerCaptionFollowsTheSourceEveryFiveSeconds)
{
    auto tab = make();
    const auto caption = [&] { return tab->powerCaption()->text().toStdString(); };
    EXPECT_NE(caption().find("on AC power"), std::string::npos) << caption();
    battery = true;
    loop.advance(4.9);
    EXPECT_NE(caption().find("on AC power"), std::string::npos);
    loop.advance(0.1);
    EXPECT_NE(caption().find("on battery"), std::string::npos) << caption();
    tab.reset();
    loop.advance(10); // the timer went with the tab
}

TEST_F(SearchTabTest, EconomySwitchIsBound)
{
    auto tab = make();
    SettingsSwitch* row = nullptr;
    for (QWidget* w : tab->findChildren<QWidget*>())
        if (auto* s = dynamic_cast<SettingsSwitch*>(w))
            row = s;
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->isOn());
    row->button()->click();
    EXPECT_FALSE(settings.economy.get());
}

} // namespace
} // namespace kestran
