#include "settingsui/emoji_label.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>

namespace kestran {
namespace {

int colourfulPixels(QLabel& label)
{
    label.resize(260, 40);
    QImage image(label.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::white);
    label.render(&image);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int spread =
                std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()});
            count += spread > 80;
        }
    return count;
}

// "⚠️" is in the text font as a black sign, which a plain label takes; asked for as an emoji it
// draws in colour, as "❌" and "✅" do.
TEST(EmojiLabel, AWarningSignWithItsSelectorDrawsInColour)
{
    const QString line = QString::fromUtf8("⚠️ Pixel: ещё не прислал ключ");
    QLabel plain(line);
    EXPECT_EQ(colourfulPixels(plain), 0) << "the text font's sign";
    EmojiLabel label;
    label.setText(line);
    EXPECT_GT(colourfulPixels(label), 40);
    EXPECT_EQ(label.text(), line);
    EXPECT_EQ(label.textFormat(), Qt::PlainText);

    // Long text wraps: the label grows taller when narrower.
    label.setText(line + QString::fromUtf8("\n✅ iPhone: ≈ 2 м от компьютера, сигнал −60 дБм"));
    EXPECT_GT(label.heightForWidth(120), label.heightForWidth(600));
}

} // namespace
} // namespace kestran
