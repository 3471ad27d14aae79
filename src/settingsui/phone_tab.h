#pragma once

#include "base/signal.h"
#include "settingsui/android_setup_view.h"
#include "settingsui/iphone_setup_view.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QLabel;
class QLayout;
class QPushButton;
class QVBoxLayout;

namespace kestran {

class AndroidFlow;
class ApkServer;
class AppSettings;
class Clock;
class MainQueue;
class PhoneLink;
class SymbolLine;
class Timer;
struct PairedPhone;

// What the phone tab and its setup sheets work with.
struct PhoneTabServices {
    PhoneLink& link;
    ApkServer& server;
    AppSettings& settings;
    AndroidFlow& flow;
    MainQueue& main;
    Clock& clock;

    // The program's, as its owner made them.
    static PhoneTabServices& shared();
};

// The "iPhone/Android" section: the link's status, the open pairing code as a QR code with a
// live countdown, or the paired phones with a switch and an unpair button each, the Android and
// iPhone setup sheets, QR pairing and the link test with its report.
class PhoneTab : public QWidget {
public:
    explicit PhoneTab(PhoneTabServices& services);
    ~PhoneTab() override;

    static constexpr double kTickSeconds = 1;
    static constexpr double kFaceIDTimeout = 30;

    const std::string& nearResult() const { return nearResult_; }
    const std::string& testResult() const { return testResult_; }
    bool showingAndroid() const { return android_ != nullptr; }
    bool showingIPhone() const { return iphone_ != nullptr; }
    AndroidSetupView* androidSheet() const { return android_; }
    IPhoneSetupView* iphoneSheet() const { return iphone_; }
    // One row per paired phone, in stored order.
    const std::vector<QWidget*>& phoneRows() const { return phoneRows_; }
    // The open question before an unpairing, if any.
    QMessageBox* confirmation() const { return confirm_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void openAndroid();
    void openIPhone();
    void testLink();
    void askForget(const PairedPhone& phone);
    void rebuildPhones();
    void refresh();
    void refreshPairing();
    void refreshCountdown();
    // Drops a widget whose own signal may be running now.
    static void retire(QLayout* layout, QWidget* widget);

    PhoneTabServices& s_;
    std::string nearResult_;
    std::string testResult_;
    double now_;

    QLabel* status_;
    QWidget* pairingView_;
    QLabel* countdown_ = nullptr;
    QWidget* list_;
    QWidget* pairingContent_ = nullptr;
    SymbolLine* noPhone_;
    QVBoxLayout* rows_;
    std::vector<QWidget*> phoneRows_;
    QPushButton* pair_;
    QPushButton* test_;
    QLabel* nearLabel_;
    QLabel* testLabel_;
    QLabel* lastEvent_;
    QPointer<AndroidSetupView> android_;
    QPointer<IPhoneSetupView> iphone_;
    QPointer<QMessageBox> confirm_;
    bool built_ = false;
    std::vector<ScopedConnection> subs_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::unique_ptr<Timer> timer_;
};

} // namespace kestran
