#pragma once

#include <QLabel>

#include <memory>

class QTextDocument;

namespace kestran {

// A plain-text label whose emoji asked for with U+FE0F draw in colour. A few of them, "⚠️"
// among them, exist as black signs in the text font too, and Qt takes the text font's sign; here
// such a sign and its selector are set in the emoji font. The text is never read as markup.
class EmojiLabel : public QLabel {
public:
    explicit EmojiLabel(QWidget* parent = nullptr);
    ~EmojiLabel() override;

    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<QTextDocument> laidOut(int width) const;
};

} // namespace kestran
