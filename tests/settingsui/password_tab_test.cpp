#include "app/keychain.h"
#include "app/keychain_calls.h"
#include "app/l10n.h"
#include "app/password_store.h"
#include "fake_auth.h"
#include "fake_keychain.h"
#include "keychain_here.h"
#include "manual_loop.h"
#include "settingsui/confirm_clicks.h"
#include "settingsui/password_tab.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kestran {
namespace {

class PasswordTabTest : public ::testing::Test {
protected:
    FakeKeychain store;
    FakePasswordCheck check;
    Made<PasswordCheck> madeCheck{check};
    // The in-memory keyring answers at once.
    ImmediateExecutor atOnce;
    std::optional<KeychainHere> keychain{std::in_place, store, atOnce};
    std::vector<std::string> logged;

    void SetUp() override
    {
        Lang::use("en");
        check.accounts[Keychain::account()] = "right horse";
    }

    std::unique_ptr<PasswordTab> make()
    {
        return std::make_unique<PasswordTab>([this](const std::string& l) { logged.push_back(l); });
    }

    static void type(PasswordTab& tab, const char* text)
    {
        QTest::keyClicks(tab.field(), text);
        QTest::mouseClick(tab.saveButton(), Qt::LeftButton);
    }

    // Every text a widget of the tab shows.
    static std::string shown(const PasswordTab& tab)
    {
        std::string all;
        for (const QLabel* l : tab.findChildren<QLabel*>())
            all += l->text().toStdString() + "\n";
        for (const QLineEdit* e : tab.findChildren<QLineEdit*>())
            all += e->text().toStdString() + "\n";
        for (const QPushButton* b : tab.findChildren<QPushButton*>())
            all += b->text().toStdString() + "\n";
        return all;
    }

    // Every file the application may write in this test's folders.
    static std::string filesOnDisk()
    {
        std::string all;
        for (const char* var : {"XDG_CONFIG_HOME", "XDG_STATE_HOME"}) {
            const char* dir = std::getenv(var);
            std::error_code ec;
            if (!dir || !std::filesystem::is_directory(dir, ec))
                continue;
            for (const auto& f : std::filesystem::recursive_directory_iterator(dir, ec)) {
                if (!f.is_regular_file())
                    continue;
                std::ifstream in(f.path(), std::ios::binary);
                std::stringstream s;
                s << in.rdbuf();
                all += s.str();
            }
        }
        return all;
    }
};

TEST_F(PasswordTabTest, EmptyFieldDisablesSave)
{
    auto tab = make();
    EXPECT_FALSE(tab->saveButton()->isEnabled());
    QTest::keyClicks(tab->field(), "r");
    EXPECT_TRUE(tab->saveButton()->isEnabled());
    EXPECT_EQ(tab->field()->echoMode(), QLineEdit::Password);
    QTest::keyClick(tab->field(), Qt::Key_Return); // Return does nothing
    EXPECT_TRUE(store.items.empty());
    EXPECT_TRUE(logged.empty());
}

TEST_F(PasswordTabTest, SaveWrongAndKeychainErrorEachReportTheirOutcome)
{
    struct Case {
        const char* typed;
        std::optional<std::int32_t> writeStatus;
        const char* message;
        const char* logLine;
        bool savedAfter;
    };
    const Case cases[] = {
        {"right horse", std::nullopt, "Done: password verified and saved.", "PASSWORD: saved",
         true},
        {"wrong horse", std::nullopt, "The password doesn’t match the account. Nothing was saved.",
         "PASSWORD: not saved (The password doesn’t match the account. Nothing was saved.)", true},
        {"right horse", -25299, "Keyring error -25299",
         "PASSWORD: not saved (Keyring error -25299)", true},
    };
    auto tab = make();
    EXPECT_FALSE(tab->saved());
    EXPECT_EQ(tab->statusLine()->text(), "Password not saved");
    EXPECT_EQ(tab->saveButton()->text(), "Save");
    EXPECT_TRUE(tab->deleteButton()->isHidden());
    for (const Case& c : cases) {
        store.writeStatus = c.writeStatus;
        logged.clear();
        type(*tab, c.typed);
        EXPECT_EQ(tab->messageLine()->text().toStdString(), c.message) << c.typed;
        EXPECT_FALSE(tab->messageLine()->isHidden());
        EXPECT_EQ(logged, std::vector<std::string>{c.logLine});
        EXPECT_EQ(tab->saved(), c.savedAfter);
        EXPECT_TRUE(tab->field()->text().isEmpty());
        EXPECT_FALSE(tab->saveButton()->isEnabled());
    }
    // The failed writes kept the first password.
    EXPECT_EQ(store.item(PasswordStore::service, Keychain::account())->data,
              bytesOf("right horse"));
    EXPECT_EQ(tab->statusLine()->text(), "Password saved");
    EXPECT_EQ(tab->saveButton()->text(), "Replace");
    EXPECT_FALSE(tab->deleteButton()->isHidden());

    for (const char* password : {"right horse", "wrong horse"}) {
        for (const auto& line : logged)
            EXPECT_EQ(line.find(password), std::string::npos);
        EXPECT_EQ(shown(*tab).find(password), std::string::npos);
        EXPECT_EQ(filesOnDisk().find(password), std::string::npos);
    }
}

TEST_F(PasswordTabTest, KeychainErrorWithoutEarlierPasswordLeavesNoneSaved)
{
    store.writeStatus = -25308;
    auto tab = make();
    type(*tab, "right horse");
    EXPECT_FALSE(tab->saved());
    EXPECT_EQ(tab->statusLine()->text(), "Password not saved");
    EXPECT_EQ(tab->messageLine()->text(), "Keyring error -25308");
}

TEST_F(PasswordTabTest, DeleteAsksFirstAndRemovesThePasswordAndItsButton)
{
    ASSERT_EQ(PasswordStore::save("right horse"), std::nullopt);
    auto tab = make();
    EXPECT_TRUE(tab->saved());
    QTest::mouseClick(tab->deleteButton(), Qt::LeftButton);
    ASSERT_EQ(openQuestions(*tab).size(), 1u);
    EXPECT_EQ(openQuestions(*tab)[0]->text(), "Delete the saved password?");
    EXPECT_TRUE(PasswordStore::isSaved());
    answer(*tab, false);
    EXPECT_TRUE(PasswordStore::isSaved());
    EXPECT_TRUE(tab->saved());
    EXPECT_TRUE(logged.empty());

    QTest::mouseClick(tab->deleteButton(), Qt::LeftButton);
    answer(*tab, true);
    EXPECT_FALSE(PasswordStore::isSaved());
    EXPECT_FALSE(tab->saved());
    EXPECT_TRUE(tab->deleteButton()->isHidden());
    EXPECT_EQ(tab->saveButton()->text(), "Save");
    EXPECT_EQ(tab->messageLine()->text(), "Password deleted.");
    EXPECT_EQ(logged, std::vector<std::string>{"PASSWORD: deleted"});
    EXPECT_TRUE(openQuestions(*tab).empty());
}

// The account's check and the keyring's write and delete run on the keyring's worker, never on
// the main thread: a keyring that does not answer holds up no window. Meanwhile neither can be
// asked again.
TEST_F(PasswordTabTest, SaveAndDeleteRunOnTheKeyringsWorker)
{
    ManualExecutor worker, main;
    keychain.emplace(store, main, &worker);
    auto tab = make();
    worker.runAll(); // the tab's own ask of what is saved
    main.runAll();
    type(*tab, "right horse");
    EXPECT_EQ(worker.pending(), 1u);
    EXPECT_TRUE(store.items.empty()) << "nothing is written on the main thread";
    EXPECT_EQ(tab->messageLine()->text().toStdString(), "Checking and saving the password…");
    QTest::keyClicks(tab->field(), "x");
    EXPECT_FALSE(tab->saveButton()->isEnabled());
    worker.runAll();
    main.runAll();
    EXPECT_TRUE(tab->saved());
    EXPECT_EQ(tab->messageLine()->text().toStdString(), "Done: password verified and saved.");
    EXPECT_TRUE(tab->saveButton()->isEnabled());

    QTest::mouseClick(tab->deleteButton(), Qt::LeftButton);
    answer(*tab, true);
    EXPECT_EQ(worker.pending(), 1u);
    EXPECT_FALSE(store.items.empty()) << "nothing is deleted on the main thread";
    EXPECT_FALSE(tab->deleteButton()->isEnabled());
    worker.runAll();
    main.runAll();
    EXPECT_TRUE(store.items.empty());
    EXPECT_FALSE(tab->saved());
    EXPECT_EQ(logged, (std::vector<std::string>{"PASSWORD: saved", "PASSWORD: deleted"}));
}

// Saving leaves nothing of the typed characters in the field: no undo step brings them back,
// even once the field would show them.
TEST_F(PasswordTabTest, SavingLeavesNoUndoStepOfThePassword)
{
    for (const char* typed : {"right horse", "wrong horse"}) {
        auto tab = make();
        type(*tab, typed);
        QLineEdit* field = tab->field();
        field->setEchoMode(QLineEdit::Normal);
        EXPECT_FALSE(field->isUndoAvailable()) << typed;
        field->undo();
        EXPECT_EQ(field->text(), "") << typed;
        field->redo();
        EXPECT_EQ(field->text(), "") << typed;
    }
}

// A keyring that has not answered is not known, never "not saved"; the tab follows what the
// keyring tells later without being built again.
TEST_F(PasswordTabTest, NotKnownIsShownAsSuchAndTheTabFollowsTheKeyring)
{
    store.put(PasswordStore::service, Keychain::account(), bytesOf("right horse"));
    store.unaskable = true;
    auto tab = make();
    EXPECT_FALSE(tab->saved());
    EXPECT_EQ(tab->statusLine()->text(),
              "Not known yet whether the password is saved: the keyring is not answering");
    EXPECT_TRUE(tab->deleteButton()->isHidden());

    store.unaskable = false;
    PasswordStore::follow(SecretServiceEvent::started);
    EXPECT_TRUE(tab->saved());
    EXPECT_EQ(tab->statusLine()->text(), "Password saved");
    EXPECT_FALSE(tab->deleteButton()->isHidden());

    store.items.clear(); // deleted by another program
    PasswordStore::follow(SecretServiceEvent::itemsChanged);
    EXPECT_EQ(tab->statusLine()->text(), "Password not saved");
    EXPECT_TRUE(tab->deleteButton()->isHidden());
}

} // namespace
} // namespace kestran
