#include "settingsui/setting_picker.h"

#include "settingsui/text_styles.h"
#include "settingsui/wheel_guard.h"

#include <QLabel>

namespace kestran {

void SettingPicker::build(const std::string& title)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    QLabel* label = plainLabel(title);
    label->setWordWrap(false);
    row->addWidget(label);
    combo_ = new QComboBox();
    combo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    scrollPastControl(combo_);
    row->addWidget(combo_);
    row->addStretch(1);
}

} // namespace kestran
