#pragma once

#include "base/signal.h"
#include "platform/camera/camera_device.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace kestran {

class AppSettings;
class Clock;
class Coordinator;
class DesktopActions;
class Log;
class LoginItem;
class MainQueue;
class NearCard;
class PhoneLink;
class SegmentedPicker;
class SettingsSwitch;
class SymbolLine;
class Timer;
class UserDefaults;
class WarningBox;

// What the overview tab works with.
struct OverviewTabServices {
    AppSettings& settings;
    UserDefaults& defaults; // where the interface language is kept
    Coordinator& coordinator;
    PhoneLink& link;
    MainQueue& main;
    Clock& clock;
    Log& log;
    LoginItem& loginItem;
    DesktopActions& desktop;
    std::function<bool()> accessibilityGranted;
    std::function<CameraState()> cameraState;
    // Asks for camera access; the answer comes on the main queue.
    std::function<void(std::function<void(bool granted)>)> requestCameraAccess;

    // The program's, as its owner made them.
    static OverviewTabServices& shared();
};

// The "Основные" section: state and last result, the pause switch, the interface language, the
// readiness list with the permission buttons, the proof method, the camera protection, the
// phone-near card, sounds and start at login. Read again every second while shown.
class OverviewTab : public QWidget {
public:
    explicit OverviewTab(OverviewTabServices& services);
    ~OverviewTab() override;

    static constexpr double kTickInterval = 1;

    // The word beside the face-comparison slider.
    static std::string strictnessWord(double matchStrictness);
    // The language picker's choice of `code`.
    void chooseLanguage(const std::string& code);

    // Counts the redraws asked for by the timer and by a camera-access answer.
    int tick() const { return tick_; }
    NearCard* nearCard() const { return nearCard_; }

protected:
    // Gives the focus back to the language picker after the window was rebuilt by it.
    void showEvent(QShowEvent* event) override;

private:
    QWidget* header();
    QWidget* powerCard();
    QWidget* languageCard();
    QWidget* readinessCard();
    QWidget* methodCard();
    QWidget* cameraCard();
    QWidget* programCard();
    void toggleLoginItem(bool on);
    void openLoginItems();
    void showLoginFolderError(const std::string& error);
    void askCamera();
    void refresh();
    void refreshReadiness();
    void refreshCamera();
    void refreshLoginStatus();

    OverviewTabServices& s_;
    int tick_ = 0;
    bool loginItem_;
    std::vector<std::string> shownRows_;
    bool shownAllReady_ = false;
    bool readinessBuilt_ = false;

    QLabel* stateLine_ = nullptr;
    QLabel* resultLine_ = nullptr;
    QLabel* powerCaption_ = nullptr;
    QComboBox* language_ = nullptr;
    QWidget* rows_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QPushButton* accessibility_ = nullptr;
    QPushButton* camera_ = nullptr;
    QLabel* accessibilityHowTo_ = nullptr;
    QLabel* cameraHowTo_ = nullptr;
    QComboBox* mode_ = nullptr;
    QWidget* phoneNotes_ = nullptr;
    QWidget* cameraCard_ = nullptr;
    SegmentedPicker* turn_ = nullptr;
    QWidget* turnRow_ = nullptr;
    QSlider* match_ = nullptr;
    QLabel* matchWord_ = nullptr;
    std::vector<WarningBox*> livenessNotices_;
    WarningBox* softNotice_ = nullptr;
    NearCard* nearCard_ = nullptr;
    SettingsSwitch* loginSwitch_ = nullptr;
    SymbolLine* loginStatus_ = nullptr;
    QLabel* loginFolderError_ = nullptr;
    std::vector<ScopedConnection> subs_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::unique_ptr<Timer> timer_;
};

} // namespace kestran
