#pragma once

#include <QDialog>

#include <functional>

namespace kestran {

// The sheet that explains how the iPhone app is installed; it starts and changes nothing.
class IPhoneSetupView : public QDialog {
public:
    // `done` closes the sheet; "Понятно" and Return call it.
    explicit IPhoneSetupView(std::function<void()> done, QWidget* parent = nullptr);
};

} // namespace kestran
