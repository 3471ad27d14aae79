#pragma once

#include "base/signal.h"

#include <QDialog>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kestran {

class AndroidFlow;
class ApkServer;
class AppSettings;
class MainQueue;
class PhoneLink;

// The sheet that sets up an Android phone in three steps: download the app from this computer
// over the local network, pair it by QR code, then choose whether a phone nearby may open the
// computer. The download server runs only while the sheet is on screen, and leaving the sheet
// closes any pairing code still open.
class AndroidSetupView : public QDialog {
public:
    // `done` closes the sheet; "Закрыть" and "Готово" call it.
    AndroidSetupView(std::function<void()> done, ApkServer& server, PhoneLink& link,
                     AppSettings& settings, AndroidFlow& flow, MainQueue& main,
                     QWidget* parent = nullptr);
    ~AndroidSetupView() override;

    // Every way of closing ends here: the server stops and the pairing code closes.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void leaveScreen();
    void phonesChanged();
    void next();
    void refresh();
    QWidget* installStep();
    QWidget* pairStep();
    QWidget* finishStep();

    std::function<void()> done_;
    ApkServer& server_;
    PhoneLink& link_;
    AppSettings& settings_;
    AndroidFlow& flow_;
    MainQueue& main_;
    bool onScreen_ = false;
    std::size_t phoneCount_ = 0;

    QLabel* stepLabel_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    QPushButton* next_;
    QPushButton* back_;
    QPushButton* finish_;
    std::vector<ScopedConnection> subs_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace kestran
