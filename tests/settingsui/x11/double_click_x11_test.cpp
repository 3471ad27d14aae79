// A double click on «Удалить вид», «Отвязать» or the password's «Удалить», sent through the X
// server with XTest, deletes nothing without the question, and a double click on the question's
// button deletes exactly the item it names: the second click falls on the row rebuilt under the
// pointer and does nothing.
#include "app/keychain.h"
#include "app/l10n.h"
#include "app/password_store.h"
#include "fake_auth.h"
#include "fake_keychain.h"
#include "keychain_here.h"
#include "platform/loop/main_queue.h"
#include "settingsui/confirm_clicks.h"
#include "settingsui/face_tab_fixture.h"
#include "settingsui/password_tab.h"
#include "settingsui/phone_tab_fixture.h"
#include "support/owner_services.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <functional>

namespace kestran {
namespace {

// Runs the event loop until `done` holds, at most `ms` milliseconds; then for `settle` more.
bool until(const std::function<bool()>& done, int ms = 3000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

void linger(int ms)
{
    until([] { return false; }, ms);
}

QPoint centreOf(const QWidget* w)
{
    return w->mapToGlobal(w->rect().center());
}

// Clicks at `at`; two of them 350 ms apart make a double click at the slow end of the
// double-click interval.
void clicks(QPoint at, int count)
{
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    XTestFakeMotionEvent(x, -1, at.x(), at.y(), 0);
    for (int i = 0; i < count; ++i) {
        XTestFakeButtonEvent(x, 1, True, i == 0 ? 10 : 350);
        XTestFakeButtonEvent(x, 1, False, 10);
    }
    XFlush(x);
    XCloseDisplay(x);
}

void doubleClick(QPoint at)
{
    clicks(at, 2);
}

// The question moved so that its destructive button lies where `over` is.
void placeButtonOver(QMessageBox* box, QPoint over)
{
    QWidget* button = box->findChild<QWidget*>("confirmButton");
    ASSERT_NE(button, nullptr);
    box->move(box->pos() + (over - centreOf(button)));
    ASSERT_TRUE(until([&] { return centreOf(button) == over; }));
}

// A window of the tab, scrolled as in the settings window.
std::unique_ptr<QScrollArea> windowOf(QWidget* tab)
{
    auto window = std::make_unique<QScrollArea>();
    window->setWidgetResizable(true);
    window->setWidget(tab);
    window->resize(620, 440);
    window->move(0, 0);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return window;
}

FaceProfile::Appearance lookNamed(const std::string& name)
{
    FaceProfile::Appearance a;
    a.name = name;
    a.prints = {Bytes(16, 1)};
    a.created = 1.7e9;
    return a;
}

class FaceDoubleClick : public FaceTabFixture {};

TEST_F(FaceDoubleClick, DeletesOnlyTheLookNamedOnce)
{
    Lang::use("ru");
    FaceProfile stored;
    stored.appearances = {lookNamed("вид 0"), lookNamed("вид 1"), lookNamed("вид 2")};
    ASSERT_TRUE(stored.save());
    auto* tab = new FaceTab(services);
    auto window = windowOf(tab);
    auto looks = [] {
        std::vector<std::string> names;
        const auto profile = FaceProfile::loadQuiet();
        for (const auto& a :
             profile ? profile->appearances : std::vector<FaceProfile::Appearance>{})
            names.push_back(a.name);
        return names;
    };
    const QPoint row = centreOf(tab->findChildren<QAbstractButton*>("deleteLook").at(0));

    doubleClick(row);
    ASSERT_TRUE(until([&] { return !openQuestions(*tab).empty(); }));
    linger(400);
    ASSERT_EQ(openQuestions(*tab).size(), 1u);
    EXPECT_EQ(openQuestions(*tab)[0]->text().toStdString(), "Удалить вид «вид 0»?");
    EXPECT_EQ(looks().size(), 3u);

    placeButtonOver(openQuestions(*tab)[0], row);
    doubleClick(row);
    ASSERT_TRUE(until([&] { return looks().size() == 2; }));
    linger(400); // the second click reaches the rebuilt row
    EXPECT_EQ(looks(), (std::vector<std::string>{"вид 1", "вид 2"}));
    EXPECT_TRUE(openQuestions(*tab).empty());
}

class PhoneDoubleClick : public PhoneTabFixture {};

TEST_F(PhoneDoubleClick, UnpairsOnlyThePhoneNamedOnce)
{
    pair(iphone, kPhoneA);
    pair(pixel, kPhoneB);
    auto* tab = new PhoneTab(services());
    auto window = windowOf(tab);
    const QPoint row = centreOf(shown<QAbstractButton>(*tab->phoneRows().at(0), "forget"));

    doubleClick(row);
    ASSERT_TRUE(until([&] { return !openQuestions(*tab).empty(); }));
    linger(400);
    ASSERT_EQ(openQuestions(*tab).size(), 1u);
    EXPECT_EQ(openQuestions(*tab)[0]->text().toStdString(), "Отвязать «iPhone Ани»?");
    EXPECT_EQ(storedPhones().size(), 2u);

    placeButtonOver(openQuestions(*tab)[0], row);
    doubleClick(row);
    ASSERT_TRUE(until([&] {
        loop.runUntilIdle();
        return storedPhones().size() == 1;
    }));
    linger(400);
    loop.runUntilIdle();
    ASSERT_EQ(storedPhones().size(), 1u);
    EXPECT_EQ(storedPhones()[0].name, "Pixel 8");
    EXPECT_TRUE(openQuestions(*tab).empty());
}

class PasswordDoubleClick : public ::testing::Test {
protected:
    PasswordDoubleClick() { check.accounts[Keychain::account()] = "right horse"; }

    OwnerServices owner;
    FakeKeychain store;
    FakePasswordCheck check;
    KeychainHere keychain{store, *owner.main};
    Made<PasswordCheck> madeCheck{check};
    std::vector<std::string> logged;

    int removals() const
    {
        return int(std::count_if(store.calls.begin(), store.calls.end(),
                                 [](const FakeKeychain::Call& c) { return c.op == "remove"; }));
    }
};

TEST_F(PasswordDoubleClick, AsksOnceKeepsThePasswordOnCancelAndDeletesItOnce)
{
    Lang::use("ru");
    ASSERT_EQ(PasswordStore::save("right horse"), std::nullopt);
    auto* tab = new PasswordTab([this](const std::string& l) { logged.push_back(l); });
    auto window = windowOf(tab);
    const QPoint button = centreOf(tab->deleteButton());

    doubleClick(button);
    ASSERT_TRUE(until([&] { return !openQuestions(*tab).empty(); }));
    linger(400);
    ASSERT_EQ(openQuestions(*tab).size(), 1u);
    EXPECT_EQ(openQuestions(*tab)[0]->text().toStdString(), "Удалить сохранённый пароль?");
    EXPECT_EQ(openQuestions(*tab)[0]->windowTitle().toStdString(), "KESTRAN");
    QWidget* cancel = openQuestions(*tab)[0]->findChild<QWidget*>("cancelButton");
    ASSERT_NE(cancel, nullptr);
    clicks(centreOf(cancel), 1);
    ASSERT_TRUE(until([&] { return openQuestions(*tab).empty(); }));
    EXPECT_TRUE(PasswordStore::isSaved());
    EXPECT_TRUE(tab->saved());
    EXPECT_EQ(removals(), 0);

    doubleClick(button);
    ASSERT_TRUE(until([&] { return !openQuestions(*tab).empty(); }));
    linger(400);
    ASSERT_EQ(openQuestions(*tab).size(), 1u);
    placeButtonOver(openQuestions(*tab)[0], button);
    doubleClick(button);
    ASSERT_TRUE(until([&] { return !PasswordStore::isSaved(); }));
    linger(400); // the second click reaches the row under the question
    EXPECT_EQ(removals(), 1);
    EXPECT_EQ(logged, std::vector<std::string>{"ПАРОЛЬ: удалён"});
    EXPECT_FALSE(tab->saved());
    EXPECT_TRUE(openQuestions(*tab).empty());
}

} // namespace
} // namespace kestran
