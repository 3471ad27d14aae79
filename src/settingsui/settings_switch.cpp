#include "settingsui/settings_switch.h"

#include "settingsui/focus_ring.h"
#include "settingsui/text_styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>

namespace kestran {

SwitchButton::SwitchButton(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    takeKeyboard(this);
}

void SwitchButton::paintEvent(QPaintEvent*)
{
    const QRectF track =
        QRectF(0, 0, 38, 22).translated((width() - 38) / 2.0, (height() - 22) / 2.0);
    QColor fill =
        isChecked() ? palette().color(QPalette::Highlight) : palette().color(QPalette::WindowText);
    if (!isChecked())
        fill.setAlphaF(0.18f);
    if (!isEnabled())
        fill.setAlphaF(fill.alphaF() * 0.5f);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, 11, 11);
    const qreal knob = 18;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    p.setBrush(Qt::white);
    p.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    drawFocusRing(p, *this, track.adjusted(-2.5, -2.5, 2.5, 2.5), 13.5);
}

SettingsSwitch::SettingsSwitch(const std::string& label, bool on,
                               std::function<void(bool)> onToggle, QWidget* parent)
    : SettingsSwitch(plainLabel(label), on, std::move(onToggle), parent)
{}

SettingsSwitch::SettingsSwitch(QWidget* label, bool on, std::function<void(bool)> onToggle,
                               QWidget* parent)
    : QWidget(parent), button_(new SwitchButton())
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(label, 1);
    row->addWidget(button_, 0, Qt::AlignVCenter);
    button_->setChecked(on);
    if (onToggle)
        connect(button_, &QAbstractButton::toggled, this, std::move(onToggle));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

SettingsSwitch::SettingsSwitch(const std::string& label, Published<bool>& setting, QWidget* parent)
    : SettingsSwitch(
          label, setting.get(),
          [&setting](bool on) {
              if (setting.get() != on)
                  setting = on;
          },
          parent)
{
    follow_ = setting.changed.connect([this](const bool& on) { setOn(on); });
}

void SettingsSwitch::setOn(bool on)
{
    if (button_->isChecked() == on)
        return;
    const QSignalBlocker quiet(button_);
    button_->setChecked(on);
    button_->update();
}

} // namespace kestran
