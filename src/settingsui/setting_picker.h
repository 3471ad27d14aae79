#pragma once

#include "base/signal.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QWidget>

#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace kestran {

// A pop-up picker with its title at the left, bound to a setting: picking an entry writes its
// value at once, and the picker follows every change of the setting. A stored value that is no
// entry leaves the picker without a selected entry. `picked` hears of every value the user
// picks that differs from the one before.
class SettingPicker : public QWidget {
public:
    template <class T>
    SettingPicker(const std::string& title, std::vector<std::pair<std::string, T>> entries,
                  Published<T>& setting,
                  std::type_identity_t<std::function<void(const T&)>> picked = {},
                  QWidget* parent = nullptr)
        : QWidget(parent)
    {
        build(title);
        for (const auto& entry : entries)
            combo_->addItem(QString::fromStdString(entry.first));
        const auto show = [this, entries](const T& value) {
            int index = -1;
            for (std::size_t i = 0; i < entries.size(); ++i)
                if (entries[i].second == value)
                    index = int(i);
            combo_->setCurrentIndex(index);
        };
        show(setting.get());
        follow_ = setting.changed.connect(show);
        connect(combo_, &QComboBox::activated, this, [&setting, entries, picked](int index) {
            if (index < 0 || std::size_t(index) >= entries.size())
                return;
            const T& value = entries[std::size_t(index)].second;
            const bool differs = !(setting.get() == value);
            setting = value;
            if (differs && picked)
                picked(value);
        });
    }

    QComboBox* combo() const { return combo_; }

private:
    void build(const std::string& title);

    QComboBox* combo_ = nullptr;
    ScopedConnection follow_;
};

} // namespace kestran
