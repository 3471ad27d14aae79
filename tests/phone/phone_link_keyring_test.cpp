// The paired-phone list against a keyring that takes its time: every write waits on the keyring's
// executor, held back here, while the main queue goes on; a list that a locked or silent keyring
// did not give is read again when the Secret Service says it changed.
#include "phone/kestran_crypto.h"
#include "phone_link_fixture.h"

#include <algorithm>

using namespace kestran;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class HeldKeyringTest : public PhoneLinkFixture {
protected:
    void SetUp() override { keyringWorker = &keyring; }

    // Runs what the keyring was given, then what it answered on the main queue, until neither
    // has more.
    void answerKeyring()
    {
        do {
            keyring.runAll();
            loop.runUntilIdle();
        } while (keyring.pending() > 0);
    }

    std::vector<Bytes> pairResults() const { return notified(KestranBLE::pair); }

    // Started, the stored list read, and the simulated phones paired.
    void startWith(const std::vector<const PhoneSimulator*>& paired)
    {
        makeLink();
        answerKeyring();
        startLink();
        for (const auto* phone : paired) {
            pair(*phone);
            answerKeyring();
        }
        newLog();
    }

    ManualExecutor keyring;
    PhoneSimulator iphone{"iPhone Ани", "5E1F0C0A-1234-4ABC-9DEF-00112233AABB"};
    PhoneSimulator pixel{"Pixel 8", "7A7A7A7A-0000-4000-8000-000000000007"};
};

const std::string kSaveFailed = "Компьютер не смог сохранить привязку";

// The phone hears "paired", and the list shows it, once the keyring stored it, not before;
// meanwhile the main queue runs and the code is not taken a second time.
TEST_F(HeldKeyringTest, APairingIsAnsweredOnceItsSaveIsIn)
{
    startWith({});
    pair(iphone);
    const auto code = PhoneSimulator::scan(link->pairing.get()->url());
    EXPECT_THAT(pairResults(), IsEmpty());
    EXPECT_EQ(keychainWrites(), 0);
    EXPECT_TRUE(link->phones.get().empty());
    bool ran = false;
    loop.post([&] { ran = true; });
    loop.runUntilIdle();
    EXPECT_TRUE(ran) << "the main queue goes on";
    EXPECT_EQ(pm().read(kPhoneB, KestranBLE::info, 0).at(0).value,
              PhoneSimulator::macInfo(macID(), "Studio"));
    newLog();

    pm().write(kPhoneB, KestranBLE::pair, pixel.pairRequest(*code));
    pm().write(kPhoneA, KestranBLE::pair, iphone.pairRequest(*code));
    loop.runUntilIdle();
    const auto busy = PhoneSimulator::pairResult(
        false, "Studio",
        "Компьютер ещё сохраняет предыдущую привязку, попробуй через несколько секунд");
    EXPECT_THAT(pairResults(), ElementsAre(busy, busy));
    EXPECT_EQ(keyring.pending(), 1u) << "one save";

    answerKeyring();
    EXPECT_THAT(pairResults(),
                ElementsAre(busy, busy, PhoneSimulator::pairResult(true, "Studio", {})));
    EXPECT_EQ(pm().notifications.back().centrals, std::vector<Central>{kPhoneA});
    ASSERT_EQ(storedPhones().size(), 1u);
    EXPECT_EQ(storedPhones()[0].pub, iphone.publicKey());
    EXPECT_EQ(link->phones.get(), storedPhones());
    EXPECT_FALSE(link->pairing.get());
    EXPECT_THAT(newLog(), ElementsAre("IPHONE: запрос привязки, пока сохраняется предыдущая",
                                      "IPHONE: привязан «iPhone Ани»"));
}

// A code opened while a save was pending is not closed by that pairing.
TEST_F(HeldKeyringTest, ACodeOpenedDuringTheSaveStaysOpen)
{
    startWith({});
    pair(iphone);
    link->startPairing();
    const auto second = link->pairing.get();
    answerKeyring();
    EXPECT_EQ(pairResults().back(), PhoneSimulator::pairResult(true, "Studio", {}));
    EXPECT_EQ(link->pairing.get(), second);
}

// A pairing the keyring did not store is answered false and never shows in the list; a change
// made meanwhile stays, and since the writes it queued carried the new phone, the list without it
// is written after them.
TEST_F(HeldKeyringTest, APairingNotStoredIsAnsweredFalseAndLeftOut)
{
    struct Case {
        const char* what;
        bool samePhone;        // the iPhone pairs again, with a new key
        bool changedMeanwhile; // the Pixel is switched off during the save
    };
    const std::vector<Case> cases = {
        {"a new phone", false, false},
        {"a new phone, the list changed meanwhile", false, true},
        {"a phone paired anew", true, false},
        {"a phone paired anew, the list changed meanwhile", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        keychain = FakeKeychain{};
        link.reset();
        startWith({&iphone, &pixel});
        const auto before = link->phones.get();
        auto expected = before;
        if (c.changedMeanwhile)
            expected[1].disabled = true;

        PhoneSimulator newcomer(c.samePhone ? "iPhone neu" : "Galaxy",
                                c.samePhone ? iphone.phoneID() : Uuid::random().text());
        const std::size_t replies = pairResults().size();
        pair(newcomer);
        if (c.changedMeanwhile)
            link->setEnabled(before[1], false);
        EXPECT_EQ(link->phones.get(), expected) << "not shown before it is stored";
        keychain.writeStatus = KeychainStatus::authFailed;
        keyring.runOne();
        keychain.writeStatus.reset();
        answerKeyring();

        ASSERT_EQ(pairResults().size(), replies + 1);
        EXPECT_EQ(pairResults().back(), PhoneSimulator::pairResult(false, "Studio", kSaveFailed));
        EXPECT_EQ(link->phones.get(), expected);
        EXPECT_EQ(storedPhones(), expected);
        EXPECT_EQ(link->storeError.get().has_value(), !c.changedMeanwhile)
            << "the last write decides";
        EXPECT_TRUE(link->pairing.get()) << "the code stays open";

        pair(newcomer);
        answerKeyring();
        EXPECT_EQ(pairResults().back(), PhoneSimulator::pairResult(true, "Studio", {}));
        EXPECT_EQ(storedPhones().back().pub, newcomer.publicKey());
        EXPECT_FALSE(link->storeError.get());
    }
}

// Switching, forgetting, a presence key and a Face ID answer that renames: each change waits on
// the keyring's executor (an unlock is answered meanwhile) and reaches the keychain in its order,
// each write with the whole list as it was then.
TEST_F(HeldKeyringTest, EveryChangeOfTheListIsWrittenOnTheKeyringsExecutorInOrder)
{
    startWith({&iphone, &pixel});
    pm().subscribe(kPhoneA, KestranBLE::request);
    const int writes = keychainWrites();
    std::vector<std::vector<PairedPhone>> lists;

    link->setEnabled(link->phones.get()[1], false);
    lists.push_back(link->phones.get());
    pm().write(kPhoneA, KestranBLE::presence,
               PhoneSimulator::presenceMessage(
                   std::nullopt, iphone.presenceKey(macID(), KestranCrypto::nowMs(loop))));
    lists.push_back(link->phones.get());
    std::vector<std::optional<UnlockFailure>> outcomes;
    link->requestUnlock(28, [&](const std::optional<UnlockFailure>& f) { outcomes.push_back(f); });
    const auto sent =
        std::find_if(pm().notifications.rbegin(), pm().notifications.rend(),
                     [](const auto& n) { return n.characteristic == KestranBLE::request; });
    ASSERT_NE(sent, pm().notifications.rend());
    const auto response = iphone.approve(sent->value, {.model = "iPhone 15"});
    ASSERT_TRUE(response);
    pm().write(kPhoneA, KestranBLE::response, *response);
    lists.push_back(link->phones.get());
    link->forget(link->phones.get()[1]);
    lists.push_back(link->phones.get());
    loop.runUntilIdle();

    EXPECT_EQ(outcomes, std::vector<std::optional<UnlockFailure>>{std::nullopt});
    EXPECT_EQ(keychainWrites(), writes);
    ASSERT_EQ(keyring.pending(), lists.size());
    EXPECT_EQ(lists.back(), (std::vector<PairedPhone>{link->phones.get()[0]}));
    EXPECT_EQ(lists.back()[0].name, "iPhone 15");
    EXPECT_TRUE(lists.back()[0].nearPub);
    for (const auto& list : lists) {
        keyring.runOne();
        EXPECT_EQ(storedPhones(), list);
    }
    loop.runUntilIdle();
    EXPECT_FALSE(link->storeError.get());
}

// A failed write is logged and published when its answer comes, and the next good one clears it.
TEST_F(HeldKeyringTest, AWriteIsJudgedWhenItsAnswerComes)
{
    startWith({&iphone});
    keychain.writeStatus = KeychainStatus::authFailed;
    link->setEnabled(link->phones.get()[0], false);
    keyring.runAll();
    EXPECT_FALSE(link->storeError.get()) << "taken on the main queue";
    EXPECT_THAT(newLog(), ElementsAre("СМАРТФОН: «iPhone Ани» выключен",
                                      "IPHONE: список телефонов не сохранён: код -25293"));
    EXPECT_EQ(link->storeError.get(), "Список телефонов не сохранён в связке ключей (код -25293)");
    keychain.writeStatus.reset();
    link->setEnabled(link->phones.get()[0], true);
    answerKeyring();
    EXPECT_FALSE(link->storeError.get());
    EXPECT_TRUE(storedPhones().at(0).isOn());
}

class RereadTest : public HeldKeyringTest {
protected:
    void store(const std::vector<PairedPhone>& list)
    {
        keychain.put(PhoneLink::phonesService, Keychain::account(), PairedPhones::encode(list));
    }
    int reads() const
    {
        return static_cast<int>(std::count_if(keychain.calls.begin(), keychain.calls.end(),
                                              [](const auto& call) { return call.op == "read"; }));
    }

    const std::vector<PairedPhone> stored{
        PairedPhone{Uuid::random(), "iPhone", Bytes(65, 4), 7.5e8, std::nullopt, std::nullopt},
        PairedPhone{Uuid::random(), "Pixel", Bytes(65, 5), 7.6e8, std::nullopt, std::nullopt}};
};

const std::string kUnreadLine = "IPHONE: список привязанных телефонов не прочитан (связка ключей "
                                "не отдала список) — сохраняю только в памяти";

// A keyring locked at start (its prompt dismissed) leaves the list unread: it is read again, with
// no prompt, when the Secret Service says a collection changed or its name has a new owner; while
// it stays locked nothing changes, and once read the list is saved again and read no more.
TEST_F(RereadTest, AListALockedKeyringKeptIsReadOnceItIsUnlocked)
{
    for (const auto event : {SecretServiceEvent::itemsChanged, SecretServiceEvent::started}) {
        SCOPED_TRACE(static_cast<int>(event));
        keychain = FakeKeychain{};
        store(stored);
        keychain.locked = true;
        keychain.userUnlocks = false;
        link.reset();
        makeLink();
        answerKeyring();
        EXPECT_TRUE(link->storeError.get());
        EXPECT_THAT(newLog(), ElementsAre(kUnreadLine));

        link->follow(SecretServiceEvent::stopped);
        EXPECT_EQ(keyring.pending(), 0u);
        link->follow(event);
        answerKeyring();
        EXPECT_TRUE(link->phones.get().empty()) << "still locked";
        EXPECT_TRUE(link->storeError.get());
        EXPECT_THAT(newLog(), IsEmpty()) << "said once";
        EXPECT_EQ(keychain.calls.back().op, "read");
        EXPECT_FALSE(keychain.calls.back().allowUI) << "no prompt for a signal";
        link->forget(stored[0]);
        EXPECT_EQ(keyring.pending(), 0u) << "nothing written";
        newLog();

        keychain.locked = false;
        link->follow(event);
        answerKeyring();
        EXPECT_EQ(link->phones.get(), stored);
        EXPECT_FALSE(link->storeError.get());
        EXPECT_THAT(newLog(),
                    ElementsAre("IPHONE: список привязанных телефонов прочитан из связки ключей"));

        link->forget(stored[0]);
        answerKeyring();
        EXPECT_EQ(storedPhones(), std::vector<PairedPhone>{stored[1]});
        const int before = reads();
        link->follow(SecretServiceEvent::started);
        link->follow(SecretServiceEvent::itemsChanged);
        answerKeyring();
        EXPECT_EQ(reads(), before) << "a list that was read is kept";
        newLog();
    }
}

// A keyring that did not answer the first read, replaced meanwhile by one that does: the signal
// that came during the read has the list read again once the first read gave up.
TEST_F(RereadTest, ASignalDuringAReadThatFailsReadsAgain)
{
    store(stored);
    makeLink();
    link->follow(SecretServiceEvent::started);
    EXPECT_EQ(keyring.pending(), 1u) << "one read at a time";
    keychain.readStatus = KeychainStatus::notAvailable;
    keyring.runAll();
    keychain.readStatus.reset();
    loop.runUntilIdle();
    EXPECT_TRUE(link->phones.get().empty());
    answerKeyring();
    EXPECT_EQ(link->phones.get(), stored);
    EXPECT_FALSE(link->storeError.get());
    EXPECT_THAT(
        newLog(),
        ElementsAre(kUnreadLine, "IPHONE: список привязанных телефонов прочитан из связки ключей"));
    EXPECT_EQ(reads(), 2);
}

// A stored list that was not read is never overwritten, whatever the signals: one that stays
// unreadable (damaged) is read again and still not written.
TEST_F(RereadTest, AnUnreadableListStaysUnwrittenAcrossSignals)
{
    keychain.put(PhoneLink::phonesService, Keychain::account(), bytesOf("[{\"id\":"));
    makeLink();
    answerKeyring();
    startLink();
    link->follow(SecretServiceEvent::itemsChanged);
    answerKeyring();
    pair(iphone);
    answerKeyring();
    EXPECT_EQ(pairResults().back(), PhoneSimulator::pairResult(false, "Studio", kSaveFailed));
    EXPECT_EQ(keychainWrites(), 0);
    EXPECT_EQ(textOf(storedItem()->data), "[{\"id\":");
    EXPECT_THAT(newLog(), Contains(kUnreadLine));
}

} // namespace

namespace {

// Whether the list is known, and why not, follows each read; whoever hears that it is known finds
// the list in place. Until then an empty list says nothing.
TEST_F(RereadTest, TheLinkSaysWhetherTheListIsKnownAndWhyNot)
{
    store(stored);
    keychain.locked = true;
    keychain.userUnlocks = false; // the unlock prompt dismissed
    makeLink();
    std::vector<std::pair<PhoneLink::PhonesKnown, std::size_t>> heard;
    ScopedConnection watch =
        link->phonesKnown.changed.connect([&](const PhoneLink::PhonesKnown& known) {
            heard.emplace_back(known, link->phones.get().size());
        });
    EXPECT_EQ(link->phonesUnknown(), "связка ключей ещё не ответила");
    answerKeyring();
    EXPECT_EQ(link->phonesUnknown(), "связка ключей не отдала список");
    link->follow(SecretServiceEvent::itemsChanged);
    answerKeyring();
    EXPECT_EQ(link->phonesUnknown(), "связка ключей заперта — открой её, и KESTRAN прочтёт список");
    keychain.locked = false;
    link->follow(SecretServiceEvent::itemsChanged);
    answerKeyring();
    EXPECT_EQ(link->phonesUnknown(), std::nullopt);
    using Known = PhoneLink::PhonesKnown;
    EXPECT_THAT(heard, ElementsAre(std::pair{Known::unreadable, 0u}, std::pair{Known::locked, 0u},
                                   std::pair{Known::known, 2u}));

    // None stored is known too: nothing paired.
    keychain = FakeKeychain{};
    link.reset();
    makeLink();
    answerKeyring();
    EXPECT_EQ(link->phonesKnown.get(), Known::known);
}

} // namespace
