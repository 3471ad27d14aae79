#include "settingsui/text_styles.h"

#include <QApplication>
#include <QLabel>

namespace kestran {

QFont fontFor(TextStyle style)
{
    QFont font = QApplication::font();
    const qreal base = font.pointSizeF() > 0 ? font.pointSizeF() : 10;
    switch (style) {
    case TextStyle::body:
        break;
    case TextStyle::title2:
        font.setPointSizeF(base * 1.55);
        font.setBold(true);
        break;
    case TextStyle::title3:
        font.setPointSizeF(base * 1.3);
        break;
    case TextStyle::headline:
        font.setBold(true);
        break;
    case TextStyle::callout:
        font.setPointSizeF(base * 0.95);
        break;
    case TextStyle::caption:
        font.setPointSizeF(base * 0.85);
        break;
    }
    return font;
}

QLabel* plainLabel(const std::string& text, TextStyle style)
{
    auto* label = new QLabel();
    label->setTextFormat(Qt::PlainText);
    label->setText(QString::fromStdString(text));
    label->setWordWrap(true);
    label->setFont(fontFor(style));
    return label;
}

QLabel* captionLabel(const std::string& text)
{
    QLabel* label = plainLabel(text, TextStyle::caption);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

} // namespace kestran
