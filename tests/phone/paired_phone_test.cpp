// The paired-phone list: its stored document, loading, the list operations, and that no save
// ever drops phones that could not be read.
#include "base/base64.h"
#include "phone/paired_phone.h"
#include "phone/phone_text.h"
#include "phone_link_fixture.h"

#include <functional>

using namespace kestran;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

const Uuid kId = Uuid::parse("A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D").value();

PairedPhone phone(std::string name, Uuid id = kId)
{
    return PairedPhone{id,           std::move(name), Bytes(65, 4), 787654321.125,
                       std::nullopt, std::nullopt};
}

TEST(PairedPhoneTest, IsIPhoneIsACaseSensitivePrefix)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        {"iPhone", true},     {"iPhone 15 Pro", true}, {"Pixel iPhone", false},
        {"iphone 12", false}, {"IPHONE", false},       {"", false},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(phone(name).isIPhone(), expected) << name;
}

TEST(PairedPhoneTest, OnUnlessDisabledIsTrue)
{
    auto p = phone("iPhone");
    EXPECT_TRUE(p.isOn());
    p.disabled = false;
    EXPECT_TRUE(p.isOn());
    p.disabled = true;
    EXPECT_FALSE(p.isOn());
}

TEST(PairedPhoneTest, DocumentRoundTripsKeepingTheInstant)
{
    EXPECT_EQ(textOf(PairedPhones::encode({})), "[]");
    EXPECT_EQ(PairedPhones::decode(bytesOf("[]"))->phones, std::vector<PairedPhone>{});

    auto second = phone("Pixel/8", Uuid::random());
    second.nearPub = Bytes(65, 7);
    second.disabled = true;
    const std::vector<PairedPhone> list{phone("iPhone"), second};
    const auto decoded = PairedPhones::decode(PairedPhones::encode(list));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->phones, list);
    EXPECT_EQ(decoded->leftOut, 0u);
}

TEST(PairedPhoneTest, DocumentReadsWhatTheFormatAllowsAndNothingElse)
{
    const std::string pub = base64Encode(Bytes(65, 4));
    const std::string head =
        R"({"id":"a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d","name":"iPhone","pub":")" + pub +
        R"(","added":12.5)";
    struct Case {
        std::string document;
        bool reads;
    };
    const std::vector<Case> cases = {
        {"[" + head + "}]", true},
        {"[" + head + R"(,"nearPub":null,"disabled":false,"extra":1})" + "]", true},
        {"[" + head + R"(,"disabled":"yes"})" + "]", false},
        {R"([{"id":"A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D","name":"x","added":1}])", false},
        {"[" + head + "}," + R"({"name":"x"}])", false},
        {"[" + head + R"(,"nearPub":"not base64"})" + "]", false},
        {R"({"id":"x"})", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PairedPhones::decode(bytesOf(c.document)).has_value(), c.reads) << c.document;
    const auto read =
        PairedPhones::decode(bytesOf("[" + head + R"(,"nearPub":null,"disabled":false})" + "]"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->phones[0].id, kId);
    EXPECT_EQ(read->phones[0].added, 12.5);
    EXPECT_FALSE(read->phones[0].nearPub);
    EXPECT_EQ(read->phones[0].disabled, false);
}

// Entries that pairing could not have made are left out and counted; the rest are read.
TEST(PairedPhoneTest, ImplausibleEntriesAreLeftOutAndCounted)
{
    auto with = [](std::function<void(PairedPhone&)> change) {
        PairedPhone p = phone("Pixel", Uuid::random());
        change(p);
        return p;
    };
    const struct {
        const char* name;
        PairedPhone entry;
    } cases[] = {
        {"the id again", phone("second")},
        {"empty key", with([](PairedPhone& p) { p.pub.clear(); })},
        {"empty presence key", with([](PairedPhone& p) { p.nearPub = Bytes{}; })},
        {"oversized key",
         with([](PairedPhone& p) { p.pub = Bytes(PairedPhones::kMaxKeyBytes + 1, 4); })},
        {"date far in the future", with([](PairedPhone& p) { p.added = 1e300; })},
        {"date before 1970", with([](PairedPhone& p) { p.added = -1e12; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto last = phone("last", Uuid::random());
        const auto read =
            PairedPhones::decode(PairedPhones::encode({phone("first"), c.entry, last}));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->phones, (std::vector<PairedPhone>{phone("first"), last}));
        EXPECT_EQ(read->leftOut, 1u);
    }
}

TEST(PairedPhoneTest, CountsAndLengthsAreBounded)
{
    std::vector<PairedPhone> many;
    for (std::size_t i = 0; i < PairedPhones::kMaxPhones + 5; ++i)
        many.push_back(phone("Pixel", Uuid::random()));
    const auto read = PairedPhones::decode(PairedPhones::encode(many));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->phones,
              std::vector<PairedPhone>(many.begin(), many.begin() + PairedPhones::kMaxPhones));
    EXPECT_EQ(read->leftOut, 5u);

    // A name is cut and cleaned as pairing cuts and cleans it.
    const auto named = PairedPhones::decode(
        PairedPhones::encode({phone("iPhone\x07 " + std::string(1024 * 1024, 'x'))}));
    ASSERT_TRUE(named);
    EXPECT_EQ(named->phones.at(0).name, "iPhone " + std::string(kPhoneNameLimit - 7, 'x'));

    Bytes huge = bytesOf("[" + std::string(PairedPhones::kMaxDocumentBytes, ' ') + "]");
    EXPECT_EQ(PairedPhones::decode(huge), std::nullopt);
}

class RegistryTest : public PhoneLinkFixture {
protected:
    void store(const std::vector<PairedPhone>& list)
    {
        keychain.put(PhoneLink::phonesService, Keychain::account(), PairedPhones::encode(list));
    }
};

TEST_F(RegistryTest, LoadsTheStoredListAtCreation)
{
    const std::vector<PairedPhone> list{phone("iPhone"), phone("Pixel", Uuid::random())};
    store(list);
    makeLink();
    EXPECT_EQ(link->phones.get(), list);
    EXPECT_EQ(L(link->status.get()), "Bluetooth не запущен");
    EXPECT_TRUE(keychain.calls.front().allowUI);
    EXPECT_FALSE(link->storeError.get());
    EXPECT_THAT(newLog(), IsEmpty());
}

// The list is read on the keyring's executor, which a keyring that never answers holds up: the
// link is there at once, nothing of the keychain is asked meanwhile, and a change before the
// stored list is in writes nothing, as it would drop the stored phones.
TEST_F(RegistryTest, TheListIsReadApartAndNothingIsWrittenBeforeItIsIn)
{
    const std::vector<PairedPhone> list{phone("iPhone"), phone("Pixel", Uuid::random())};
    store(list);
    ManualExecutor keyring;
    const auto base = services();
    link = std::make_unique<PhoneLink>(PhoneLink::Services{
        .clock = base.clock,
        .main = base.main,
        .keyring = keyring,
        .log = base.log,
        .settings = base.settings,
        .session = base.session,
        .makePeripheral = base.makePeripheral,
        .hostName = base.hostName,
    });
    loop.runUntilIdle();
    EXPECT_TRUE(keychain.calls.empty());
    EXPECT_TRUE(link->phones.get().empty());
    link->forget(list.front());
    EXPECT_EQ(keychainWrites(), 0);

    keyring.runAll();
    EXPECT_TRUE(link->phones.get().empty()) << "taken on the main queue";
    loop.runUntilIdle();
    EXPECT_EQ(link->phones.get(), list);
    EXPECT_EQ(storedPhones(), list);
    EXPECT_FALSE(link->storeError.get());
    link->forget(list.front());
    keyring.runAll();
    EXPECT_EQ(storedPhones(), std::vector<PairedPhone>{list.back()});
}

TEST_F(RegistryTest, SwitchingOffAndOnIsStoredWithoutAFalseFlag)
{
    store({phone("iPhone")});
    makeLink();
    link->setEnabled(phone("old name"), false);
    loop.runUntilIdle();
    EXPECT_EQ(storedPhones().at(0).disabled, true);
    EXPECT_TRUE(link->active().empty());
    link->setEnabled(phone("old name"), true);
    loop.runUntilIdle();
    EXPECT_EQ(textOf(storedItem()->data).find("disabled"), std::string::npos);
    EXPECT_EQ(link->active().size(), 1u);
    EXPECT_THAT(newLog(),
                ElementsAre("СМАРТФОН: «old name» выключен", "СМАРТФОН: «old name» включён"));
}

TEST_F(RegistryTest, UnknownPhonesChangeNothingOnSwitchButForgetStillSaves)
{
    store({phone("iPhone")});
    makeLink();
    const auto stranger = phone("Stranger", Uuid::random());
    link->setEnabled(stranger, false);
    EXPECT_EQ(keychainWrites(), 0);
    EXPECT_THAT(newLog(), IsEmpty());
    link->forget(stranger);
    loop.runUntilIdle();
    EXPECT_EQ(keychainWrites(), 1);
    EXPECT_EQ(storedPhones().size(), 1u);
    EXPECT_THAT(newLog(), ElementsAre("IPHONE: «Stranger» отвязан"));
}

// A stored list that pairing could not have made (a second entry of an id, an empty key, an
// impossible date) loads without those entries and with one line, and reading writes nothing.
TEST_F(RegistryTest, ImplausibleStoredEntriesAreLeftOutWithOneLine)
{
    auto keyless = phone("keyless", Uuid::random());
    keyless.pub.clear();
    auto timeless = phone("timeless", Uuid::random());
    timeless.added = -1e300;
    const auto other = phone("other", Uuid::random());
    store({phone("one"), phone("two"), keyless, timeless, other});
    makeLink();
    EXPECT_EQ(link->phones.get(), (std::vector<PairedPhone>{phone("one"), other}));
    EXPECT_FALSE(link->storeError.get());
    EXPECT_THAT(newLog(), ElementsAre("IPHONE: пропущены записи списка привязанных телефонов: 3 "
                                      "(повторный id, негодный ключ, невозможная дата или больше "
                                      "телефонов, чем 100)"));
    EXPECT_EQ(keychainWrites(), 0);
    EXPECT_EQ(textOf(storedItem()->data),
              textOf(PairedPhones::encode({phone("one"), phone("two"), keyless, timeless, other})));

    link->forget(phone("one"));
    loop.runUntilIdle();
    EXPECT_EQ(storedPhones(), std::vector<PairedPhone>{other});
}

// A document that cannot be read is never overwritten: the phones in it are not lost.
TEST_F(RegistryTest, AnUnreadableStoreIsNeverOverwritten)
{
    struct Case {
        const char* what;
        std::function<void(FakeKeychain&)> setUp;
    };
    const std::vector<Case> cases = {
        {"garbage",
         [](FakeKeychain& k) {
             k.put(PhoneLink::phonesService, Keychain::account(), bytesOf("[{\"id\":"));
         }},
        {"refused",
         [](FakeKeychain& k) {
             k.put(PhoneLink::phonesService, Keychain::account(), bytesOf("[]"), true);
             k.userApproves = false;
         }},
        {"store error", [](FakeKeychain& k) { k.readStatus = KeychainStatus::notAvailable; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        keychain = FakeKeychain{};
        c.setUp(keychain);
        makeLink();
        keychain.readStatus.reset();
        auto storedData = [&]() -> std::optional<Bytes> {
            const auto* item = storedItem();
            return item ? std::optional<Bytes>(item->data) : std::nullopt;
        };
        const auto before = storedData();
        EXPECT_TRUE(link->phones.get().empty());
        EXPECT_TRUE(link->storeError.get());
        EXPECT_THAT(newLog(), ElementsAre("IPHONE: список привязанных телефонов не прочитан "
                                          "(связка ключей не отдала список) — сохраняю только в "
                                          "памяти"));
        EXPECT_EQ(link->phonesUnknown(), "связка ключей не отдала список");

        startLink();
        PhoneSimulator iphone("iPhone", Uuid::random().text());
        pair(iphone);
        EXPECT_EQ(
            pm().notifications.back().value,
            PhoneSimulator::pairResult(false, "Studio", "Компьютер не смог сохранить привязку"));
        EXPECT_TRUE(link->phones.get().empty());
        EXPECT_TRUE(link->pairing.get()) << "the code stays open";
        link->forget(phone("x"));
        EXPECT_EQ(keychainWrites(), 0);
        EXPECT_EQ(storedData(), before);
        newLog();
    }
}

TEST_F(RegistryTest, AFailedSaveIsLoggedPublishedAndPairingNotConfirmed)
{
    store({phone("iPhone")});
    startLink();
    newLog();
    keychain.writeStatus = KeychainStatus::authFailed;
    link->setEnabled(phone("iPhone"), false);
    EXPECT_THAT(newLog(), ElementsAre("СМАРТФОН: «iPhone» выключен",
                                      "IPHONE: список телефонов не сохранён: код -25293"));
    EXPECT_FALSE(link->phones.get()[0].isOn()) << "kept for this run";
    EXPECT_EQ(link->storeError.get(), "Список телефонов не сохранён в связке ключей (код -25293)");

    PhoneSimulator iphone("iPhone 15", Uuid::random().text());
    pair(iphone);
    EXPECT_EQ(pm().notifications.back().value,
              PhoneSimulator::pairResult(false, "Studio", "Компьютер не смог сохранить привязку"));
    EXPECT_EQ(link->phones.get().size(), 1u);

    keychain.writeStatus.reset();
    pair(iphone);
    EXPECT_EQ(pm().notifications.back().value, PhoneSimulator::pairResult(true, "Studio", {}));
    EXPECT_FALSE(link->storeError.get());
    EXPECT_EQ(storedPhones().size(), 2u);
}

} // namespace
