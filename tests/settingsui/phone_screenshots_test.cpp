// Renders the phone tab (phone list with a link test, open pairing code) and the Android and
// iPhone sheets at 2x, in Russian and in English, to PNG files beside the test
// ("screenshots/"), for looking at.
#include "app/ui/theme_qt.h"
#include "phone_tab_fixture.h"
#include "qr_reader.h"
#include "settingsui/look_qt.h"

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QVBoxLayout>

namespace kestran {
namespace {

const Central kPhoneC{Uuid::parse("0C0C0C0C-0000-4000-8000-00000000000C").value(), 180};

// The detail pane of the window: its size, padding, colours and backdrop.
class Pane : public QWidget {
public:
    explicit Pane(const Look& look) : look_(look)
    {
        setFixedSize(649, 680);
        setPalette(lookPalette(look));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(20, 20, 20, 20);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), backdropColor(look_));
    }

private:
    Look look_;
};

class PhoneScreenshots : public PhoneTabFixture {
public:
    void save(QWidget& widget, const std::string& name)
    {
        QCoreApplication::processEvents(); // the layouts catch up, as on screen
        const QString path =
            QString::fromStdString("screenshots/" + name + "-" + Lang::code() + ".png");
        EXPECT_TRUE(renderAt2x(widget).save(path)) << path.toStdString();
    }
};

TEST_F(PhoneScreenshots, PhoneTabAndSheetsAtTwiceTheSize)
{
    QDir().mkpath("screenshots");
    pair(iphone, kPhoneA);
    pair(pixel, kPhoneB);
    link->setEnabled(link->phones.get()[1], false);
    for (const char* code : {"ru", "en"}) {
        Lang::use(code);
        Pane pane(Look::make(settings, currentColorScheme()));
        auto* tab = new PhoneTab(services());
        pane.layout()->addWidget(tab);
        pane.show();

        click(*tab, "test");
        loop.advance(10); // the report and the Face ID outcome
        save(pane, "phones");

        click(*tab, "pair");
        save(pane, "phones-pairing");
        link->cancelPairing();

        click(*tab, "android");
        AndroidSetupView& android = *tab->androidSheet();
        loop.runUntilIdle();
        server->downloads = 1;
        save(android, "android-install");
        click(android, "next");
        save(android, "android-pair");
        pair(galaxy, kPhoneC);
        loop.runUntilIdle();
        save(android, "android-done");
        click(android, "close");
        link->forget(link->phones.get().back());

        click(*tab, "iphone");
        save(*tab->iphoneSheet(), "iphone");
        click(*tab->iphoneSheet(), "ok");
        loop.runUntilIdle();
    }
    Lang::use("ru");

    // White text on a dark base: the rows and the sheet follow the window's look.
    settings.textTone = 1;
    Pane pane(Look::make(settings, currentColorScheme()));
    auto* tab = new PhoneTab(services());
    pane.layout()->addWidget(tab);
    pane.show();
    save(pane, "phones-dark");
    click(*tab, "android");
    loop.runUntilIdle();
    save(*tab->androidSheet(), "android-dark");
    click(*tab->androidSheet(), "close");
}

} // namespace
} // namespace kestran
