// The real program, started as at a login in near mode with one paired phone whose entry, and the
// login password, are in a real gnome-keyring; a mock bluetoothd and a mock logind on a private
// system bus, a private X display with a real i3lock. Whether the keyring answers at once, after
// 2 s or only once it is unlocked late, and in the camera mode with «рядом» on: the program
// registers its GATT application and advertisement once the list is in, its near probe asks the
// stand-in phone when the locked screen is touched, and the phone's signed answer has the
// password typed into i3lock, which opens.
#include "app/keychain.h"
#include "app/keychain_names.h"
#include "mock_iphone.h"
#include "phone/kestran_ble.h"
#include "phone/phone_link.h"
#include "platform/keychain/libsecret_store.h"
#include "platform/mock_logind.h"
#include "support/bluez_mock.h"
#include "support/keyring_daemon.h"
#include "support/phone_simulator.h"
#include "support/temp_dir.h"
#include "support/xvfb_display.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

namespace kestran {
namespace {

const char* const kI3lock = "/usr/bin/i3lock";
const char* const kPassword = "Ab1 ~x?";
const char* const kPhone = "AA:BB:CC:DD:EE:01";
const char* const kPhoneID = "6F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";

// One session bus for the process: GLib ends a process whose shared bus connection closes while
// its loop runs.
struct SessionBus {
    TempDir dir;
    PrivateBus bus{dir.path().string()};
    std::string home = dir.file("keyring");
};
SessionBus& sessionBus()
{
    static SessionBus shared;
    return shared;
}

// Lets the Qt loop run until `done`, for at most 20 s.
bool eventually(const std::function<bool()>& done)
{
    QTimer tick;
    tick.start(50);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

class NearBinaryEndToEnd : public ::testing::Test {
protected:
    enum class Keyring { atOnce, afterTwoSeconds, unlockedLate };

    void SetUp() override
    {
        if (!KeyringDaemon::installed() || !haveDbusMock() || !haveXvfb() || !haveTool(kI3lock))
            GTEST_SKIP() << "gnome-keyring, python3-dbusmock, Xvfb or i3lock is not installed";
        ASSERT_TRUE(sessionBus().bus.ok());
        setenv("DBUS_SESSION_BUS_ADDRESS", sessionBus().bus.address().c_str(), 1);
        // What the keyring holds: the login password and the stand-in phone, its presence key
        // registered.
        daemon.emplace(sessionBus().bus, sessionBus().home, KeyringDaemon::Login::unlocked);
        ASSERT_TRUE(daemon->ready());
        const auto store = makeLibsecretStore();
        const Made<SecretStore> madeStore(*store);
        const PairedPhone paired{
            Uuid::parse(kPhoneID).value(), phone.name(), phone.publicKey(), 7.5e8,
            phone.presencePublicKey(),     std::nullopt};
        ASSERT_EQ(Keychain::set(PhoneLink::phonesService, PairedPhones::encode({paired}),
                                PhoneLink::phonesLabel),
                  KeychainStatus::success);
        ASSERT_EQ(Keychain::set(KeychainNames::password.service, bytesOf(kPassword),
                                KeychainNames::password.label),
                  KeychainStatus::success);
        daemon.reset();

        mock.emplace(dir.path().string());
        ASSERT_TRUE(mock->ok());
        ASSERT_TRUE(startLogindWithSession(*mock));
        ASSERT_TRUE(addIPhoneInRange(*mock, kPhone));
        xvfb.emplace();
        ASSERT_TRUE(xvfb->ok());
    }

    void TearDown() override
    {
        locker.reset();
        program.reset();
        if (daemon && stopped)
            daemon->signal(SIGCONT);
    }

    // Starts the program for a user who chose `mode`, the keyring as `keyring` says.
    void start(Keyring keyring, const std::string& mode, bool nearUnlock)
    {
        daemon.emplace(sessionBus().bus, sessionBus().home,
                       keyring == Keyring::unlockedLate ? KeyringDaemon::Login::locked
                                                        : KeyringDaemon::Login::unlocked);
        ASSERT_TRUE(daemon->ready());
        if (keyring == Keyring::afterTwoSeconds) {
            daemon->signal(SIGSTOP);
            stopped = true;
        }
        const std::string user = dir.file("user");
        for (const char* sub :
             {"", "/home", "/config", "/config/kestran", "/state", "/data", "/run"})
            std::filesystem::create_directories(user + sub);
        std::filesystem::permissions(user + "/run", std::filesystem::perms::owner_all);
        nlohmann::json settings = {{"language", "ru"},         {"mode", mode},
                                   {"nearUnlock", nearUnlock}, {"autoScan", 0},
                                   {"autoScanBattery", 0},     {"shortcutDefaultDone", true}};
        std::ofstream(user + "/config/kestran/defaults.json") << settings.dump();
        logPath = user + "/state/kestran/KESTRAN.log";
        program.emplace(
            std::vector<std::string>{KESTRAN_PROGRAM},
            ChildProcess::Options{{{"HOME", user + "/home"},
                                   {"XDG_CONFIG_HOME", user + "/config"},
                                   {"XDG_STATE_HOME", user + "/state"},
                                   {"XDG_DATA_HOME", user + "/data"},
                                   {"XDG_RUNTIME_DIR", user + "/run"},
                                   {"DISPLAY", xvfb->name()},
                                   {"QT_QPA_PLATFORM", "offscreen"},
                                   {"XDG_SESSION_ID", "kt1"}, // the mock logind's session
                                   {"XDG_SESSION_TYPE", "x11"},
                                   {"DBUS_SESSION_BUS_ADDRESS", sessionBus().bus.address()},
                                   {"DBUS_SYSTEM_BUS_ADDRESS", mock->address()},
                                   {"ASAN_OPTIONS", "detect_leaks=0"}},
                                  "",
                                  -1});
        ASSERT_TRUE(program->started());
        if (stopped) {
            resume.setSingleShot(true);
            QObject::connect(&resume, &QTimer::timeout, [this] {
                daemon->signal(SIGCONT);
                stopped = false;
            });
            resume.start(2000);
        }
    }

    std::string logText() const { return readFile(logPath); }
    // What i3lock's stand-in PAM was given, one attempt a line.
    std::string pamRecord() const { return (dir.path() / "pam-record").string(); }
    static std::string readFile(const std::string& path)
    {
        std::ifstream in(path);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool logged(const std::string& part) const { return logText().find(part) != std::string::npos; }
    bool registered()
    {
        auto json = [this](const char* method) {
            return nlohmann::json::parse(mock->call(method, {QString("hci0")})
                                             .arguments()
                                             .value(0)
                                             .toString()
                                             .toStdString());
        };
        return json("Application") != nullptr && json("Advertisement") != nullptr;
    }
    unsigned waitingReads()
    {
        return mock->call("WaitingReads", {QString(kPhone)}).arguments().value(0).toUInt();
    }
    void nudgeTheMouse()
    {
        Display* display = XOpenDisplay(xvfb->name().c_str());
        ASSERT_NE(display, nullptr);
        XTestFakeRelativeMotionEvent(display, 7, 5, CurrentTime);
        XSync(display, False);
        XCloseDisplay(display);
    }

    // The phone subscribes, i3lock locks the screen and the mouse is moved until the near probe
    // asks the phone, whose signed answer has the password typed: i3lock ends.
    void unlockNear()
    {
        ASSERT_EQ(mock->call("AcquireNotifyApp", {lower(KestranBLE::presence), QString(kPhone),
                                                  QVariant::fromValue(quint16(185))})
                      .arguments()
                      .value(0)
                      .toString(),
                  "");
        locker.emplace(std::vector<std::string>{kI3lock, "-n", "-c", "203040"},
                       ChildProcess::Options{{{"DISPLAY", xvfb->name()},
                                              {"LD_PRELOAD", KESTRAN_FAKE_PAM},
                                              {"KESTRAN_FAKE_PAM_PASSWORD", kPassword},
                                              {"KESTRAN_FAKE_PAM_RECORD", pamRecord()}},
                                             "",
                                             -1});
        ASSERT_TRUE(eventually([&] { return logged("БЛОКИРОВКА"); })) << logText();
        ASSERT_TRUE(eventually([&] {
            if (waitingReads() > 0)
                return true;
            nudgeTheMouse();
            return false;
        })) << "the near probe asks the phone\n"
            << logText();
        const auto written = nlohmann::json::parse(
            mock->call("Written", {QString(kPhone)}).arguments().value(0).toString().toStdString());
        ASSERT_FALSE(written.empty());
        const auto proof = phone.nearProof(written.back()["value"].get<Bytes>());
        ASSERT_TRUE(proof);
        mock->call("AnswerRead",
                   {QString(kPhone), QByteArray(reinterpret_cast<const char*>(proof->data()),
                                                qsizetype(proof->size()))});
        ASSERT_TRUE(eventually([&] { return locker->waitForExit(0.05); }))
            << "i3lock took the typed password; its PAM was given:\n"
            << readFile(pamRecord()) << "\n"
            << logText();
        EXPECT_TRUE(eventually([&] {
            return logged("РАЗБЛОКИРОВКА: успех (Смартфон рядом (-60 дБм))");
        })) << logText();
    }

    PhoneSimulator phone{"iPhone Tester", kPhoneID};
    TempDir dir;
    std::optional<KeyringDaemon> daemon;
    bool stopped = false;
    QTimer resume;
    std::optional<BluezMock> mock;
    std::optional<XvfbDisplay> xvfb;
    std::optional<ChildProcess> program;
    std::optional<ChildProcess> locker;
    std::string logPath;
};

TEST_F(NearBinaryEndToEnd, AKeyringThatAnswersAtOnce)
{
    start(Keyring::atOnce, "near", false);
    ASSERT_TRUE(eventually([&] { return registered(); })) << logText();
    unlockNear();
}

TEST_F(NearBinaryEndToEnd, AKeyringThatAnswersAfterTwoSeconds)
{
    start(Keyring::afterTwoSeconds, "near", false);
    ASSERT_TRUE(eventually([&] { return registered(); })) << logText();
    EXPECT_FALSE(stopped) << "registered only once the keyring answered";
    unlockNear();
}

TEST_F(NearBinaryEndToEnd, AKeyringUnlockedLate)
{
    start(Keyring::unlockedLate, "near", false);
    // The start's read found the keyring locked.
    ASSERT_TRUE(eventually([&] {
        return logged("IPHONE: привязанные телефоны пока неизвестны") &&
               logged("IPHONE: список привязанных телефонов не прочитан");
    })) << logText();
    EXPECT_FALSE(registered());
    // Unlocked, as at a login with the password.
    daemon.reset();
    daemon.emplace(sessionBus().bus, sessionBus().home, KeyringDaemon::Login::unlocked);
    ASSERT_TRUE(daemon->ready());
    ASSERT_TRUE(eventually([&] { return registered(); })) << logText();
    unlockNear();
}

TEST_F(NearBinaryEndToEnd, TheCameraModeWithNearOn)
{
    start(Keyring::atOnce, "camera", true);
    ASSERT_TRUE(eventually([&] { return registered(); })) << logText();
    unlockNear();
}

} // namespace
} // namespace kestran
