// The whole program, built on the test bundle and run on the Qt event loop: it starts, the screen
// locks, a paired iPhone approves, the password's keys go to the key input, and it quits with
// all its work ended.
#include "app/app_settings.h"
#include "app/keychain.h"
#include "app/password_store.h"
#include "face/face_engine.h"
#include "phone/kestran_ble.h"
#include "phone/phone_link.h"
#include "platform/loop/clock.h"
#include "platform/loop/main_queue.h"
#include "platform/loop/qt_main_queue.h"
#include "program/kestran.h"
#include "support/phone_simulator.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_backends.h"
#include "unlock/coordinator.h"

#include <QCoreApplication>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace kestran {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const Central kPhone{Uuid::parse("0A0A0A0A-0000-4000-8000-00000000000A").value(), 180};

// Turns the event loop until `done`, for a minute at most: the program's threads (the face models
// read at start among them) share a busy machine with it.
bool runUntil(const std::function<bool()>& done)
{
    QTimer tick; // looks again when no event comes
    tick.start(20);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

// The newest value notified on `characteristic`; empty when there was none.
Bytes lastNotification(const FakePeripheral& peripheral, const Uuid& characteristic)
{
    const auto& sent = peripheral.notifications;
    for (auto it = sent.rbegin(); it != sent.rend(); ++it)
        if (it->characteristic == characteristic)
            return it->value;
    return {};
}

std::string fileText(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(WholeProgram, StartsUnlocksOnAPhonesAnswerAndQuits)
{
    TempDir home;
    ScopedEnv env;
    env.set("XDG_CONFIG_HOME", home.file("config"));
    env.set("XDG_STATE_HOME", home.file("state"));
    // The program reads its language from the settings, as at every start.
    std::filesystem::create_directories(home.path() / "config/kestran");
    std::ofstream(home.path() / "config/kestran/defaults.json") << R"({"language": "ru"})";
    SystemClock clock;
    const auto main = makeQtMainQueue(clock);
    TestBackends fakes(clock, *main);
    fakes.keychain.put(PasswordStore::service, Keychain::account(), bytesOf("Ab1 ~x"));
    // The lock screen is up until it takes the password's Return.
    std::atomic<bool> locked{false};
    fakes.session.lockedNow = [&] { return locked.load(); };
    fakes.keyInput.onKey = [&] {
        if (fakes.keyInput.events.back() == "return")
            locked = false;
    };

    const auto logText = [&] { return fileText(home.path() / "state/kestran/KESTRAN.log"); };
    Kestran kestran(fakes.backends());
    bool modelsRead = false;
    const ScopedConnection preloaded =
        FaceEngine::shared().preloaded.connect([&] { modelsRead = true; });
    AppSettings& settings = AppSettings::shared();
    settings.autoScan = 0;
    settings.autoScanBattery = 0;
    settings.mode = UnlockMode::phone;
    kestran.engine().start();
    ASSERT_TRUE(runUntil([&] { return fakes.bluetooth.peripheral != nullptr; }))
        << "the phone mode starts the phone link";
    FakePeripheral& bluetooth = *fakes.bluetooth.peripheral;
    bluetooth.report(PeripheralState::poweredOn);

    // The phone pairs through the code it reads, as the phone app does.
    PhoneSimulator iphone{"iPhone Ани", "5E1F0C0A-1234-4ABC-9DEF-00112233AABB"};
    PhoneLink& link = PhoneLink::shared();
    ASSERT_TRUE(runUntil([&] { return link.phonesKnown.get() == PhoneLink::PhonesKnown::known; }))
        << "the stored list is read";
    link.startPairing();
    ASSERT_TRUE(runUntil([&] { return link.pairing.get().has_value(); }));
    const auto code = PhoneSimulator::scan(link.pairing.get()->url());
    ASSERT_TRUE(code);
    bluetooth.write(kPhone, KestranBLE::pair, iphone.pairRequest(*code));
    ASSERT_TRUE(runUntil([&] { return link.phones.get().size() == 1; })) << logText();
    bluetooth.subscribe(kPhone, KestranBLE::request);

    locked = true;
    fakes.session.lockChanged.emit(true);
    // Moves of the mouse start an attempt once the moment after locking, when input counts for
    // nothing, is past; the attempt asks the phone.
    ASSERT_TRUE(runUntil([&] {
        fakes.session.input.emit(InputEvent::mouseMoved);
        return !lastNotification(bluetooth, KestranBLE::request).empty();
    }));
    const auto answer =
        iphone.approve(lastNotification(bluetooth, KestranBLE::request), {.rssi = -60});
    ASSERT_TRUE(answer);
    bluetooth.write(kPhone, KestranBLE::response, *answer);

    Coordinator& coordinator = Coordinator::shared();
    ASSERT_TRUE(runUntil([&] { return !coordinator.lastResult.get().empty(); })) << logText();
    EXPECT_EQ(coordinator.lastResult.get(), "Открыто: Face ID на iPhone");
    EXPECT_THAT(fakes.keyInput.keys(),
                ElementsAre("ctrl+a", "backspace", "U+0041", "U+0062", "U+0031", "U+0020", "U+007E",
                            "U+0078", "return"));

    // At rest: quitting while the face models are read is the quit tests' case.
    ASSERT_TRUE(runUntil([&] { return modelsRead; }));
    EXPECT_TRUE(kestran.stop()) << "every queue ended in time";
    EXPECT_THAT(logText(), HasSubstr("УЗНАЛ: Face ID на iPhone"));
}

} // namespace
} // namespace kestran
