#include "settingsui/emoji_label.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

namespace kestran {

namespace {

constexpr char16_t kEmojiSelector = 0xFE0F;
// The colour emoji font that the install script adds (fonts-noto-color-emoji).
const QString kEmojiFamily = QStringLiteral("Noto Color Emoji");

} // namespace

EmojiLabel::EmojiLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

EmojiLabel::~EmojiLabel() = default;

std::unique_ptr<QTextDocument> EmojiLabel::laidOut(int width) const
{
    auto doc = std::make_unique<QTextDocument>();
    doc->setDefaultFont(font());
    doc->setDocumentMargin(0);
    doc->setTextWidth(width);
    QTextCharFormat emoji;
    emoji.setFontFamilies({kEmojiFamily});
    QTextCursor cursor(doc.get());
    const QString all = text();
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (all[i] != kEmojiSelector || i == 0)
            continue;
        // The sign before the selector: one UTF-16 unit, or a surrogate pair.
        const qsizetype sign = i >= 2 && all[i - 1].isLowSurrogate() ? i - 2 : i - 1;
        if (sign < plainFrom)
            continue;
        cursor.insertText(all.mid(plainFrom, sign - plainFrom), QTextCharFormat());
        cursor.insertText(all.mid(sign, i + 1 - sign), emoji);
        plainFrom = i + 1;
    }
    cursor.insertText(all.mid(plainFrom), QTextCharFormat());
    return doc;
}

int EmojiLabel::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    return int(std::ceil(laidOut(width - m.left() - m.right())->size().height())) + m.top() +
           m.bottom();
}

void EmojiLabel::paintEvent(QPaintEvent*)
{
    const QRect box = contentsRect();
    const auto doc = laidOut(box.width());
    QPainter p(this);
    p.translate(box.topLeft());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    context.palette.setColor(QPalette::Text, palette().color(foregroundRole()));
    context.clip = QRectF(0, 0, box.width(), box.height());
    doc->documentLayout()->draw(&p, context);
}

} // namespace kestran
