#include "app/keychain.h"
#include "fake_keychain.h"
#include "owner_services.h"
#include "platform/auth/password_check.h"

#include <gtest/gtest.h>

using namespace kestran;

namespace {

class KeychainTest : public ::testing::Test {
protected:
    // What the adoption logs to, as the program's owner makes it.
    OwnerServices owner;
    FakeKeychain store;
    Made<SecretStore> madeStore{store};
    const std::string& account = Keychain::account();

    int writes() const
    {
        int n = 0;
        for (auto& c : store.calls)
            n += c.op == "write";
        return n;
    }
};

struct StatusCase {
    std::int32_t status;
    bool withData;
    KCResult::Kind kind;
    std::int32_t errorStatus;
};

TEST_F(KeychainTest, ReadStatusesMapToResults)
{
    const StatusCase cases[] = {
        {0, true, KCResult::Kind::ok, 0},
        {0, false, KCResult::Kind::error, 0},
        {-25300, false, KCResult::Kind::notFound, 0},
        {-25308, false, KCResult::Kind::needsApproval, 0},
        {-25293, false, KCResult::Kind::needsApproval, 0},
        {-128, false, KCResult::Kind::needsApproval, 0},
        {-25291, false, KCResult::Kind::error, -25291},
        {-26276, false, KCResult::Kind::error, -26276},
        {-50, false, KCResult::Kind::error, -50},
    };
    for (const auto& c : cases) {
        SecretStore::Read read{c.status, c.withData ? std::optional(bytesOf("xy")) : std::nullopt};
        const auto result = Keychain::resultOf(read);
        EXPECT_EQ(result.kind, c.kind) << c.status;
        EXPECT_EQ(result.status, c.errorStatus) << c.status;
        if (c.kind == KCResult::Kind::ok)
            EXPECT_EQ(result.data, bytesOf("xy"));
    }
}

TEST_F(KeychainTest, AccountIsTheLoginNameNotTheEnvironment)
{
    EXPECT_FALSE(account.empty());
    const std::string user = getenv("USER") ? getenv("USER") : "";
    setenv("USER", "somebody-else", 1);
    EXPECT_EQ(loginUserName(), account);
    setenv("USER", user.c_str(), 1);
}

TEST_F(KeychainTest, MissingItem)
{
    EXPECT_EQ(Keychain::get("kestran.face", false).kind, KCResult::Kind::notFound);
    EXPECT_FALSE(Keychain::exists("kestran.face"));
    EXPECT_EQ(Keychain::remove("kestran.face"), -25300);
}

TEST_F(KeychainTest, EmptyDataReadsBackAsEmptyBytes)
{
    ASSERT_EQ(Keychain::set("kestran.face", {}, "L"), 0);
    const auto result = Keychain::get("kestran.face", false);
    EXPECT_TRUE(result.isOk());
    EXPECT_TRUE(result.data.empty());
    EXPECT_TRUE(Keychain::exists("kestran.face"));
}

TEST_F(KeychainTest, ItemsBelongToTheLoginAccount)
{
    Keychain::set("kestran.phones", bytesOf("[]"), "KESTRAN — привязанные iPhone");
    const auto* item = store.item("kestran.phones", account);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->label, "KESTRAN — привязанные iPhone");
    EXPECT_EQ(item->data, bytesOf("[]"));
}

TEST_F(KeychainTest, FailedWriteKeepsThePreviousItem)
{
    Keychain::set("kestran.face", bytesOf("old"), "L");
    store.writeStatus = -25291;
    EXPECT_EQ(Keychain::set("kestran.face", bytesOf("new"), "L"), -25291);
    store.writeStatus.reset();
    EXPECT_EQ(Keychain::get("kestran.face", false).data, bytesOf("old"));
}

TEST_F(KeychainTest, ReadWithoutUINeverPrompts)
{
    store.put("kestran.face", account, bytesOf("p"), true);
    EXPECT_EQ(Keychain::get("kestran.face", false).kind, KCResult::Kind::needsApproval);
    EXPECT_EQ(store.prompts, 0);
    EXPECT_TRUE(Keychain::get("kestran.face", true).isOk());
    EXPECT_EQ(store.prompts, 1);
}

TEST_F(KeychainTest, AdoptLeavesFreeAndMissingItemsAlone)
{
    store.put("kestran.password", account, bytesOf("secret"), false, "mine");
    Keychain::adopt("kestran.password", "KESTRAN — пароль входа");
    Keychain::adopt("kestran.face", "KESTRAN — профиль лица");
    EXPECT_EQ(store.prompts, 0);
    EXPECT_EQ(writes(), 0);
    EXPECT_EQ(store.item("kestran.password", account)->label, "mine");
}

TEST_F(KeychainTest, AdoptLeavesItemsAloneOnOtherErrors)
{
    store.put("kestran.face", account, bytesOf("p"), true);
    store.readStatus = -26276;
    Keychain::adopt("kestran.face", "L");
    EXPECT_EQ(writes(), 0);
}

TEST_F(KeychainTest, AdoptApprovedRewritesTheSameBytesUnderOurLabel)
{
    store.put("kestran.face", account, bytesOf("{\"v\":1}"), true, "other build");
    Keychain::adopt("kestran.face", "KESTRAN — профиль лица");
    EXPECT_EQ(store.prompts, 1);
    const auto* item = store.item("kestran.face", account);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->label, "KESTRAN — профиль лица");
    EXPECT_EQ(item->data, bytesOf("{\"v\":1}"));
    EXPECT_TRUE(Keychain::get("kestran.face", false).isOk());
}

TEST_F(KeychainTest, AdoptDeniedLeavesTheItemUntouched)
{
    store.put("kestran.face", account, bytesOf("p"), true, "other build");
    store.userApproves = false;
    Keychain::adopt("kestran.face", "KESTRAN — профиль лица");
    EXPECT_EQ(store.prompts, 1);
    EXPECT_EQ(writes(), 0);
    EXPECT_EQ(store.item("kestran.face", account)->label, "other build");
    EXPECT_TRUE(store.item("kestran.face", account)->needsApproval);
}

TEST_F(KeychainTest, AdoptWhoseWriteFailsKeepsTheOldItem)
{
    store.put("kestran.face", account, bytesOf("p"), true, "other build");
    store.writeStatus = -26276;
    Keychain::adopt("kestran.face", "KESTRAN — профиль лица");
    EXPECT_EQ(store.item("kestran.face", account)->data, bytesOf("p"));
    EXPECT_EQ(store.item("kestran.face", account)->label, "other build");
}

} // namespace
