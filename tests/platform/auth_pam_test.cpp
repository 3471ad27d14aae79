// The password check through real PAM: a test service of pam_matrix with its own account list,
// so the machine's accounts are never touched.
#include "app/password_store.h"
#include "fake_keychain.h"
#include "keychain_here.h"
#include "manual_loop.h"
#include "owner_services.h"
#include "platform/auth/pam_password_check.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace kestran;

namespace {

const char* const kMatrix = "/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so";

class PamTest : public ::testing::Test {
protected:
    // The main queue and the log, as the program's owner makes them, and the keychain's calls
    // made at once, their answers posted to that queue.
    OwnerServices owner;
    TempDir dir;
    std::unique_ptr<PasswordCheck> check;
    const std::string user = loginUserName();

    void SetUp() override
    {
        if (access(kMatrix, R_OK) != 0)
            GTEST_SKIP() << "pam_matrix (package libpam-wrapper) is not installed";
        dir.write("passdb", user + ":right horse:kestran-test\n");
        dir.write("kestran-test",
                  std::string("auth required ") + kMatrix + " passdb=" + dir.file("passdb") + "\n");
        check = makePamPasswordCheck("kestran-test", dir.path().string());
    }
};

TEST_F(PamTest, RightAndWrongPasswords)
{
    EXPECT_TRUE(check->verify(user, "right horse"));
    EXPECT_FALSE(check->verify(user, "wrong horse"));
    EXPECT_FALSE(check->verify(user, ""));
    EXPECT_FALSE(check->verify("nobody-here", "right horse"));
}

TEST_F(PamTest, WrongPasswordStoresNothing)
{
    FakeKeychain store;
    ManualLoop main;
    const KeychainHere keychain(store, main);
    const Made<PasswordCheck> madeCheck(*check);
    EXPECT_NE(PasswordStore::save("wrong horse"), std::nullopt);
    EXPECT_TRUE(store.items.empty());
    EXPECT_EQ(PasswordStore::save("right horse"), std::nullopt);
    ASSERT_EQ(store.items.size(), 1u);
    EXPECT_EQ(store.items.begin()->second.data, bytesOf("right horse"));
}

} // namespace
