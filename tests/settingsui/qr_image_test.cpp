#include "settingsui/qr_image.h"
#include "support/child_process.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

namespace kestran {
namespace {

TEST(QrImage, ReadsBackWithEightPixelModulesAndAWhiteQuietZone)
{
    ASSERT_TRUE(haveTool("/usr/bin/zbarimg")) << "zbar-tools is not installed";
    QTemporaryDir dir;
    const std::string texts[] = {
        "kestran://"
        "pair?v=1&mac=0C1D3F2A-6B7E-4C1F-9A55-2E8D7F6B1C04&s=q83vEjRWeJq83vEjRWeJq83vEjRWeJq"
        "83vEjRWeJo&n=%D0%9C%D0%B0%D0%BA",
        "http://192.168.1.20:8765/",
        "Ключ ✓",
    };
    for (const std::string& text : texts) {
        const auto image = qrImage(text);
        ASSERT_TRUE(image.has_value()) << text;
        EXPECT_EQ(image->width() % 8, 0);
        EXPECT_EQ(image->height(), image->width());
        EXPECT_EQ(image->pixel(0, 0), qRgb(255, 255, 255));
        EXPECT_EQ(image->pixel(4 * 8, 4 * 8), qRgb(0, 0, 0)); // the finder's corner
        EXPECT_EQ(image->pixel(4 * 8 - 1, 4 * 8 - 1), qRgb(255, 255, 255));

        const QString path = dir.filePath("code.png");
        ASSERT_TRUE(image->save(path));
        QProcess reader;
        reader.start("/usr/bin/zbarimg", {"--raw", "-q", "-Sbinary", path});
        ASSERT_TRUE(reader.waitForFinished(30000)) << text;
        EXPECT_EQ(reader.readAllStandardOutput().toStdString(), text);
    }
}

TEST(QrImage, TooLongForAnyCodeGivesNone)
{
    EXPECT_FALSE(qrImage(std::string(8000, 'x')).has_value());
}

} // namespace
} // namespace kestran
