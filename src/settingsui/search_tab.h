#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;

namespace kestran {

class AppSettings;
class MainQueue;
class Timer;

// What the search tab reads the power source on: the main queue it times the readings on, and
// the power source.
struct SearchTabServices {
    MainQueue& main;
    std::function<bool()> onBattery;

    // The program's, as its owner made them.
    static SearchTabServices& shared();
};

// When and how long the computer looks for its owner's face: the automatic search on mains and
// on battery, the economical mode, the expiry, the failure limit and the length of one check,
// with the power source read again every 5 s while the tab is shown.
class SearchTab : public QWidget {
public:
    SearchTab(AppSettings& settings, MainQueue& main, std::function<bool()> onBattery);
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
