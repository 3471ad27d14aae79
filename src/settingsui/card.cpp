#include "settingsui/card.h"

#include "settingsui/look_qt.h"
#include "settingsui/text_styles.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace kestran {

Card::Card(const std::string& title, QWidget* parent) : QFrame(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    column->addWidget(plainLabel(title, TextStyle::headline));
    body_ = new QVBoxLayout();
    body_->setSpacing(8);
    body_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(body_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}

void Card::paintEvent(QPaintEvent*)
{
    const Look look = lookAround(this);
    QColor fill = toQColor(look.card, look.darkBase);
    fill.setAlphaF(float(fill.alphaF() * look.cardOpacity));
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 12, 12);
}

} // namespace kestran
