// Every tab fits the window in every language: no control reaches past the visible width, no
// one-line text is cut and no row is crushed onto another, with the states that make the texts
// longest and the lists longest (64 looks, several phones). The tabs are saved whole at 1x
// beside the test ("screenshots/fit-*.png"), for looking at.
#include "app/keychain.h"
#include "app/password_store.h"
#include "phone_tab_fixture.h"
#include "settingsui/face_tab.h"
#include "settingsui/overview_world.h"
#include "settingsui/section_tabs.h"
#include "settingsui/settings_view.h"
#include "support/face_world.h"
#include "support/fake_lock_screen_display.h"
#include "support/phone_simulator.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QScrollArea>

namespace kestran {
namespace {

class EveryLanguage : public PhoneTabFixture {
protected:
    EveryLanguage()
    {
        world.loginItem.registerItem(); // the autostart line at its longest
        keychain.write(PasswordStore::service, Keychain::account(), "password",
                       Bytes{'s', 'e', 'c', 'r', 'e', 't'});
        pair(iphone, kPhoneA);
        pair(pixel, kPhoneB);
        for (int i = 0; i < 3; ++i) {
            phones.push_back(std::make_unique<PhoneSimulator>("Телефон " + std::to_string(i),
                                                              Uuid::random().text()));
            pair(*phones.back(), kPhoneB);
        }
        settings.headChallenge = true; // every row of the camera card shows
        settings.mode = UnlockMode::both;
    }
    ~EveryLanguage() override { Lang::use("en"); }

    QWidget* makeTab(SettingsSection section)
    {
        switch (section) {
        case SettingsSection::face:
            return new FaceTab(faceServices);
        case SettingsSection::iphone:
            return new PhoneTab(services());
        default:
            return makeSectionTab(section, settings);
        }
    }

    // What lies past the visible width of the tab's page, or is cut short, as readable lines.
    static std::vector<std::string> overflows(QWidget& tab)
    {
        auto* area = dynamic_cast<QScrollArea*>(tab.parentWidget()->parentWidget()->parentWidget());
        QWidget* page = area ? area->viewport() : tab.parentWidget();
        std::vector<std::string> found;
        auto name = [](const QWidget* w, const QString& text) {
            return std::string(w->metaObject()->className()) + " '" +
                   w->objectName().toStdString() + "' «" + text.left(40).toStdString() + "»";
        };
        QList<QWidget*> widgets = tab.findChildren<QWidget*>();
        widgets.prepend(&tab);
        for (QWidget* w : widgets) {
            if ((w != &tab && !w->isVisibleTo(&tab)) || w->width() == 0)
                continue;
            QString text;
            auto* label = qobject_cast<QLabel*>(w);
            auto* button = qobject_cast<QAbstractButton*>(w);
            if (label)
                text = label->text();
            else if (button)
                text = button->text();
            // The outermost widget that reaches past stands for those inside it.
            const auto right = [page](const QWidget* v) {
                return v->mapTo(page, QPoint(v->width(), 0)).x();
            };
            if (right(w) > page->width() &&
                (w == &tab || right(w->parentWidget()) <= page->width()))
                found.push_back(name(w, text) + " ends at " + std::to_string(right(w)) + " of " +
                                std::to_string(page->width()));
            if (label && !label->wordWrap() && !text.isEmpty() && label->pixmap().isNull() &&
                label->fontMetrics().horizontalAdvance(text) > label->contentsRect().width())
                found.push_back(name(w, text) + " is cut");
            if (button && button->sizeHint().width() > button->width())
                found.push_back(name(w, text) + " is cut");
        }
        return found;
    }

    OverviewWorld world{settings, defaults, true, OverviewWorld::Store::fixtures};
    FaceWorld face{FaceWorld::KeychainMade::elsewhere};
    FaceScanContext scans = face.scanContext(face.camera, [] { return true; });
    EnrollmentContext enrolls = face.enrollmentContext(face.camera);
    FakeLockScreenDisplay panel;
    FaceTabServices faceServices{
        .settings = settings,
        .main = loop,
        .log = log,
        .enrollment = enrolls,
        .scans = scans,
        .panel = panel,
        .requestCameraAccess = [](std::function<void(bool)>) {},
        .preview = nullptr,
    };
    std::vector<std::unique_ptr<PhoneSimulator>> phones;
};

// Texts and controls that are squeezed below the height they need, or drawn over each other.
std::vector<std::string> crushed(QWidget& tab)
{
    std::vector<std::string> found;
    std::vector<std::pair<QWidget*, QRect>> shown;
    auto name = [](const QWidget* w) {
        const auto* label = qobject_cast<const QLabel*>(w);
        const auto* button = qobject_cast<const QAbstractButton*>(w);
        const QString text = label ? label->text() : button ? button->text() : QString();
        return std::string(w->metaObject()->className()) + " '" + w->objectName().toStdString() +
               "' «" + text.left(40).toStdString() + "»";
    };
    for (QWidget* w : tab.findChildren<QWidget*>()) {
        auto* label = qobject_cast<QLabel*>(w);
        auto* button = qobject_cast<QAbstractButton*>(w);
        if ((!label && !button) || !w->isVisibleTo(&tab))
            continue;
        const int needs = label && label->wordWrap() ? label->heightForWidth(label->width())
                                                     : w->minimumSizeHint().height();
        if (w->height() < needs)
            found.push_back(name(w) + " is " + std::to_string(w->height()) + " high of " +
                            std::to_string(needs));
        shown.emplace_back(w, QRect(w->mapTo(&tab, QPoint(0, 0)), w->size()));
    }
    for (std::size_t i = 0; i < shown.size(); ++i)
        for (std::size_t j = i + 1; j < shown.size(); ++j) {
            auto [a, ra] = shown[i];
            auto [b, rb] = shown[j];
            if (ra.intersects(rb) && !a->isAncestorOf(b) && !b->isAncestorOf(a))
                found.push_back(name(a) + " overlaps " + name(b));
        }
    return found;
}

TEST_F(EveryLanguage, EveryTabFitsTheWindow)
{
    FaceProfile profile;
    for (std::size_t i = 0; i < FaceProfile::maxAppearances; ++i) {
        FaceProfile::Appearance look;
        look.name = "Очки и вечерний свет " + std::to_string(i);
        look.prints = {Bytes(16, 1), Bytes(16, 2)};
        look.created = 1.7e9 + double(i) * 86400;
        profile.appearances.push_back(look);
    }
    ASSERT_TRUE(profile.save());
    QDir().mkpath("screenshots"); // the windows at 1x, for looking at
    for (const Lang::Language& language : Lang::all) {
        Lang::use(language.code);
        QWidget window;
        auto* view =
            new SettingsView(settings, &window, [this](SettingsSection s) { return makeTab(s); });
        window.show();
        for (SettingsSection section : SettingsSections::allCases) {
            SCOPED_TRACE(std::string(language.code) + " " + SettingsSections::rawValue(section));
            view->select(section);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
            EXPECT_EQ(view->size(), QSize(820, 680));
            EXPECT_EQ(overflows(*view->tab()), std::vector<std::string>{});
            if (section == SettingsSection::face || section == SettingsSection::iphone)
                EXPECT_EQ(crushed(*view->tab()), std::vector<std::string>{});
            const QString path = QString("screenshots/fit-%1-%2.png")
                                     .arg(SettingsSections::icon(section).c_str(), language.code);
            EXPECT_TRUE(view->tab()->grab().save(path)) << path.toStdString();
        }
    }
}

} // namespace
} // namespace kestran
