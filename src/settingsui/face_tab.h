#pragma once

#include "base/signal.h"
#include "face/face_profile.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kestran {

class AppSettings;
class Camera;
class EnrollRing;
class Enrollment;
class FaceScan;
class SymbolLine;
struct EnrollmentContext;
struct FaceScanContext;
class LockScreenDisplay;
class Log;
class MainQueue;

// What the face tab works with.
struct FaceTabServices {
    AppSettings& settings;
    MainQueue& main;
    Log& log;
    EnrollmentContext& enrollment;
    FaceScanContext& scans;
    LockScreenDisplay& panel;
    // Asks for camera access; the answer comes on the main queue.
    std::function<void(std::function<void(bool granted)>)> requestCameraAccess;
    // The running camera whose newest picture the ring shows; none draws a grey disc.
    Camera* preview = nullptr;

    // The program's, as its owner made them.
    static FaceTabServices& shared();
};

// The "Лицо" section: enrolls the owner's face (and more appearances of it) on the live ring,
// tries the recognition out with the attempt's own face scan, and deletes the profile.
class FaceTab : public QWidget {
public:
    explicit FaceTab(FaceTabServices& services);
    // Leaving the tab cancels a running enrollment, so that no camera stays on without it; a
    // running test scan is let finish and hides the panel.
    ~FaceTab() override;

    static constexpr double kDoneSeconds = 2.2;
    static constexpr double kTestWindow = 8;

    Enrollment& enrollment() { return *enroll_; }
    bool showingDone() const { return showDone_; }
    bool testing() const { return testing_; }
    const std::string& testResult() const { return testResult_; }
    // The open question before a deletion, if any.
    QMessageBox* confirmation() const { return confirm_; }

private:
    void registerFace();
    void test();
    void askDeleteProfile();
    void askDeleteLook(const FaceProfile::Appearance& look);
    void deleteProfile();
    void deleteLook(const FaceProfile::Appearance& look);
    const FaceProfile* profile() const { return stored_.profile ? &*stored_.profile : nullptr; }
    void changeStored(std::function<void()> change);
    void showLooks();
    // Reads the stored face apart from the main thread, then shows it.
    void reload();
    bool descriptorInstalled() const;
    void showFaceModel();
    void stepChanged();
    void refresh();

    FaceTabServices& s_;
    std::unique_ptr<Enrollment> enroll_;
    FaceProfile::Stored stored_;
    bool reading_ = false; // the stored face is being read or changed
    std::string testResult_;
    bool testing_ = false;
    std::unique_ptr<FaceScan> scan_;
    bool showDone_ = false;
    int lastStep_;

    QWidget* enrolling_;
    EnrollRing* ring_;
    QLabel* hint_;
    QLabel* stepCaption_;
    QPushButton* cancel_;
    QPushButton* skip_;
    QWidget* list_;
    SymbolLine* status_;
    QWidget* appearances_;
    QLabel* lookLimit_;
    QLabel* faceModel_;
    QLineEdit* name_;
    QPushButton* register_;
    QLabel* enrollResult_;
    QPushButton* test_;
    QPushButton* delete_;
    QLabel* testMessage_;
    QPointer<QMessageBox> confirm_;
    bool built_ = false;
    std::vector<ScopedConnection> subs_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace kestran
