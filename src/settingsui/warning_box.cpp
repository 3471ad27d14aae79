#include "settingsui/warning_box.h"

#include "settingsui/symbol_icon.h"
#include "settingsui/text_styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace kestran {

WarningBox::WarningBox(Level level, const std::string& text, QWidget* parent)
    : QWidget(parent), level_(level)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    row->setAlignment(Qt::AlignTop);
    auto* icon = new QLabel();
    icon->setPixmap(symbolPixmap(symbol(level), 16, colour(level)));
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(plainLabel(text, TextStyle::callout), 1, Qt::AlignTop);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}

QColor WarningBox::colour(Level level)
{
    switch (level) {
    case Level::weak:
        return QColor::fromRgbF(1.0f, 0.23f, 0.19f);
    case Level::medium:
        return QColor::fromRgbF(1.0f, 0.58f, 0.0f);
    case Level::strong:
        return QColor::fromRgbF(0.2f, 0.78f, 0.35f);
    }
    return {};
}

QColor WarningBox::textColour(Level level, bool darkBase)
{
    // Darker on a light base, lighter on a dark one: the bright colours above read at 2:1 to
    // 3.5:1 as text.
    switch (level) {
    case Level::weak:
        return darkBase ? QColor(255, 182, 178) : QColor(148, 34, 28);
    case Level::medium:
        return darkBase ? QColor(255, 188, 95) : QColor(114, 66, 0);
    case Level::strong:
        return darkBase ? QColor(128, 220, 152) : QColor(23, 89, 40);
    }
    return {};
}

std::string WarningBox::symbol(Level level)
{
    return level == Level::strong ? "checkmark.shield.fill" : "exclamationmark.triangle.fill";
}

void WarningBox::paintEvent(QPaintEvent*)
{
    QColor fill = colour(level_);
    fill.setAlphaF(0.12f);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 8, 8);
}

} // namespace kestran
