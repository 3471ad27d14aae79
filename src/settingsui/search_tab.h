#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;

namespace kestran {

class AppSettings;
class MainQueue;
class Timer;

// When and how long the computer looks for its owner's face: the automatic search on mains and
// on battery, the economical mode, the expiry, the failure limit and the length of one check,
// with the power source read again every 5 s while the tab is shown.
class SearchTab : public QWidget {
public:
    SearchTab(AppSettings& settings, MainQueue& main, std::function<bool()> onBattery);
    // On the shared main queue and the real power source.
    explicit SearchTab(AppSettings& settings);
    ~SearchTab() override;

    QLabel* powerCaption() const { return power_; }

private:
    void showPower();

    std::function<bool()> onBattery_;
    bool battery_;
    QLabel* power_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::unique_ptr<Timer> timer_;
};

} // namespace kestran
