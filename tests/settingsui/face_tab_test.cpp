#include "app/keychain.h"
#include "app/l10n.h"
#include "keychain_here.h"
#include "scoped_env.h"
#include "settingsui/confirm_clicks.h"
#include "settingsui/date_text.h"
#include "settingsui/enroll_ring.h"
#include "settingsui/face_tab.h"
#include "settingsui/face_tab_fixture.h"
#include "settingsui/text_styles.h"
#include "settingsui/warning_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

#include <nlohmann/json.hpp>

#include <cmath>
#include <map>

namespace kestran {
namespace {

using Step = Enrollment::Step;

FaceProfile::Appearance lookWith(const std::string& name)
{
    FaceProfile::Appearance a;
    a.name = name;
    a.prints = {printAt(0).archive(), printAt(0).archive()};
    a.embeddings = std::vector<std::vector<float>>{storedEmbedding()};
    a.created = 1.7e9;
    return a;
}

class FaceTabTest : public FaceTabFixture {
public:
    void storeProfile(std::vector<FaceProfile::Appearance> looks)
    {
        FaceProfile p;
        p.appearances = std::move(looks);
        p.printThreshold = 0.5f;
        ASSERT_TRUE(p.save());
    }
};

TEST_F(FaceTabTest, BlockFollowsTheStepAndTheDoneOverlay)
{
    const struct {
        Step step;
        bool stuck;
        bool enrolling, caption, cancel, skip, result;
    } cases[] = {
        {Step::idle, false, false, false, false, false, false},
        {Step::center, false, true, true, true, false, false},
        {Step::directions, false, true, true, true, false, false},
        {Step::directions, true, true, true, true, true, false},
        {Step::done, false, false, false, false, false, true},
        {Step::failed, false, false, false, false, false, true},
    };
    for (const auto& c : cases) {
        FaceTab tab(services);
        tab.enrollment().stuck = c.stuck;
        tab.enrollment().previewState(c.step, 0.5, {}, "подсказка", std::nullopt);
        loop.advance(FaceTab::kDoneSeconds + 0.01); // past the done overlay
        SCOPED_TRACE(int(c.step));
        EXPECT_EQ(!tab.findChild<QWidget*>("hint")->parentWidget()->isHidden(), c.enrolling);
        if (c.enrolling) {
            EXPECT_EQ(shown(tab, "stepCaption"), c.caption);
            EXPECT_EQ(shown(tab, "cancel"), c.cancel);
            EXPECT_EQ(shown(tab, "skip"), c.skip);
            EXPECT_EQ(text(tab, "hint"), "подсказка");
        } else {
            EXPECT_EQ(shown(tab, "enrollResult"), c.result);
        }
    }
}

TEST_F(FaceTabTest, TheEnrollmentHintIsInTitleThreeNotBold)
{
    FaceTab tab(services);
    const QFont hint = child<QLabel>(tab, "hint")->font();
    EXPECT_FALSE(hint.bold());
    EXPECT_DOUBLE_EQ(hint.pointSizeF(), fontFor(TextStyle::title3).pointSizeF());
}

TEST_F(FaceTabTest, DoneShowsTheOverlayForTwoPointTwoSecondsThenTheNewList)
{
    FaceTab tab(services);
    EXPECT_EQ(status(tab), "xmark.circle Лицо не зарегистрировано");
    EXPECT_EQ(child<QAbstractButton>(tab, "register")->text().toStdString(),
              "Зарегистрировать лицо");
    storeProfile({lookWith("")}); // what the enrollment saved

    tab.enrollment().previewState(Step::done, 1, {}, "Готово. Лицо сохранено.", std::nullopt);
    EXPECT_TRUE(tab.showingDone());
    EXPECT_EQ(text(tab, "hint"), "Готово. Лицо сохранено.");
    EXPECT_FALSE(shown(tab, "cancel"));
    loop.advance(2.19);
    EXPECT_TRUE(tab.showingDone());
    loop.advance(0.02);
    EXPECT_FALSE(tab.showingDone());
    EXPECT_EQ(status(tab), "checkmark.circle.fill Зарегистрировано видов: 1");
    EXPECT_EQ(text(tab, "look").rfind("•  — снимков: 2, ", 0), 0u) << text(tab, "look");
    EXPECT_TRUE(shown(tab, "enrollResult"));
    EXPECT_EQ(text(tab, "enrollResult"), "Готово. Лицо сохранено.");
}

TEST_F(FaceTabTest, ProfileWithoutAppearanceOffersAddTestAndDelete)
{
    storeProfile({});
    FaceTab tab(services);
    EXPECT_EQ(status(tab), "xmark.circle Лицо не зарегистрировано");
    EXPECT_EQ(child<QAbstractButton>(tab, "register")->text().toStdString(),
              "Добавить вид (очки, другой свет)");
    EXPECT_TRUE(child<QAbstractButton>(tab, "test")->isEnabled());
    EXPECT_TRUE(shown(tab, "delete"));
    child<QAbstractButton>(tab, "test")->click();
    EXPECT_FALSE(tab.testing());
    EXPECT_EQ(tab.testResult(), "Сначала зарегистрируй лицо");
    EXPECT_TRUE(panel.calls.empty());
}

// The stored face is read, and deleted, apart from the main thread: until the keyring answered,
// the tab says it is reading and offers nothing that would change the stored face.
TEST_F(FaceTabTest, TheStoredFaceIsReadAndDeletedOnTheKeyringsWorker)
{
    storeProfile({lookWith("Основной")});
    keychain.calls.clear();
    ManualExecutor keyring;
    ManualLoop answers;
    keychainHere.emplace(keychain, answers, &keyring);
    const auto keyringAnswers = [&] {
        while (keyring.pending() || answers.pendingTurns()) {
            keyring.runAll();
            answers.runUntilIdle();
        }
    };
    FaceTab tab(services);
    tab.show();
    const auto nothingOffered = [&] {
        EXPECT_EQ(status(tab), "circle.dashed Читаю сохранённое лицо из связки ключей…");
        EXPECT_FALSE(child<QAbstractButton>(tab, "register")->isEnabled());
        EXPECT_FALSE(child<QAbstractButton>(tab, "test")->isEnabled());
        EXPECT_FALSE(shown(tab, "delete"));
        EXPECT_FALSE(shown(tab, "appearances"));
    };
    EXPECT_EQ(keychain.calls.size(), 0u);
    nothingOffered();
    keyringAnswers();
    EXPECT_EQ(status(tab), "checkmark.circle.fill Зарегистрировано видов: 1");
    EXPECT_TRUE(shown(tab, "delete"));

    child<QAbstractButton>(tab, "delete")->click();
    answer(tab, true);
    EXPECT_NE(keychain.item("kestran.face", Keychain::account()), nullptr);
    nothingOffered();
    keyringAnswers();
    EXPECT_EQ(keychain.item("kestran.face", Keychain::account()), nullptr);
    EXPECT_EQ(status(tab), "xmark.circle Лицо не зарегистрировано");
}

// A stored face that the keyring does not give (locked, or no answer) is said as such, never as
// no face: nothing is offered for deletion, and an enrollment, which reads the item again with
// the keyring's prompt before it writes, may still start.
TEST_F(FaceTabTest, AStoredFaceTheKeyringDoesNotGiveIsNotNoFace)
{
    storeProfile({lookWith("Основной")});
    const struct {
        const char* name;
        std::function<void()> keyring;
        std::string status;
    } cases[] = {
        {"locked", [this] { keychain.locked = true; },
         "key Связка ключей заперта — открой её, и KESTRAN прочтёт сохранённое лицо"},
        {"no answer", [this] { keychain.readStatus = KeychainStatus::notAvailable; },
         "circle.dashed Пока неизвестно, сохранено ли лицо: связка ключей не отвечает"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keychain.locked = false;
        keychain.readStatus.reset();
        c.keyring();
        FaceTab tab(services);
        EXPECT_EQ(status(tab), c.status);
        EXPECT_FALSE(shown(tab, "delete"));
        EXPECT_TRUE(child<QAbstractButton>(tab, "register")->isEnabled());
    }
}

TEST_F(FaceTabTest, TestScanEndingGivesItsLineAndHidesThePanel)
{
    storeProfile({lookWith("Основной")});
    const struct {
        const char* name;
        std::vector<std::optional<double>> cosines; // none: no face in the frame
        bool challenge;
        std::string result;
        std::vector<std::string> calls;
    } cases[] = {
        {"matched", {0.9, 0.9, 0.9, 0.9}, false, "✅ Узнал", {"hide"}},
        {"no face", {}, false, "", {"hide"}},
        {"failed",
         {0.1, 0.1, 0.1},
         false,
         "❌ Не узнал: лицо не совпало (SFace: лучшее сходство 0.10, нужно 0.40)",
         {"hide"}},
        {"challenge",
         {0.9, 0.9, 0.9, 0.9, 0.9},
         true,
         "",
         {"showScanning", "showChallenge(1)", "hide"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        panel.calls.clear();
        settings.headChallenge = c.challenge;
        FaceTab tab(services);
        child<QAbstractButton>(tab, "test")->click();
        EXPECT_TRUE(tab.testing());
        EXPECT_EQ(child<QAbstractButton>(tab, "test")->text().toStdString(),
                  "Смотри в камеру и моргни…");
        EXPECT_FALSE(child<QAbstractButton>(tab, "test")->isEnabled());
        settle();
        for (const auto& cosine : c.cosines)
            show(cosine ? std::optional(sampleOf({.cosine = *cosine})) : std::nullopt);
        if (c.challenge)
            EXPECT_EQ(tab.testResult(), "Поверни голову вправо");
        pass(FaceTab::kTestWindow + 6);
        EXPECT_FALSE(tab.testing());
        if (!c.result.empty()) {
            EXPECT_EQ(tab.testResult(), c.result);
        } else {
            EXPECT_EQ(tab.testResult().rfind("❌ Не узнал: ", 0), 0u) << tab.testResult();
        }
        EXPECT_EQ(panel.calls, c.calls);
    }
}

TEST_F(FaceTabTest, TabGoneDuringATestLetsTheScanEndAndHideThePanel)
{
    storeProfile({lookWith("Основной")});
    {
        FaceTab tab(services);
        child<QAbstractButton>(tab, "test")->click();
        settle();
    }
    pass(FaceTab::kTestWindow + 6);
    EXPECT_EQ(panel.calls, std::vector<std::string>{"hide"});
    EXPECT_EQ(camera.subscribers(), 0u);
}

TEST_F(FaceTabTest, LeavingTheTabCancelsItsEnrollment)
{
    {
        FaceTab tab(services);
        child<QAbstractButton>(tab, "register")->click();
        settle();
        EXPECT_EQ(camera.subscribers(), 1u);
    }
    settle();
    EXPECT_EQ(camera.subscribers(), 0u);
}

// Linux asks nobody for the camera: without access the enrollment starts all the same and
// says why it cannot run, in red under the registration row.
TEST_F(FaceTabTest, RegisterWithoutCameraAccessSaysSoInRed)
{
    camera.access = false;
    FaceTab tab(services);
    child<QLineEdit>(tab, "name")->setText("Очки");
    child<QAbstractButton>(tab, "register")->click();
    ASSERT_EQ(accessAsks.size(), 1u);
    accessAsks[0](false);
    settle();
    EXPECT_EQ(tab.enrollment().step.get(), Step::failed);
    EXPECT_TRUE(shown(tab, "enrollResult"));
    EXPECT_EQ(text(tab, "enrollResult"), "Нет доступа к камере");
    EXPECT_EQ(child<QLabel>(tab, "enrollResult")->palette().color(QPalette::WindowText),
              WarningBox::textColour(WarningBox::Level::weak, false));

    camera.access = true;
    child<QAbstractButton>(tab, "register")->click(); // access now: no question
    settle();
    EXPECT_EQ(accessAsks.size(), 1u);
    EXPECT_TRUE(tab.enrollment().running());
}

TEST_F(FaceTabTest, DeleteForgetsTheProfileAndLogsIt)
{
    storeProfile({lookWith("Основной")});
    FaceTab tab(services);
    tab.show();
    child<QAbstractButton>(tab, "delete")->click();
    EXPECT_TRUE(FaceProfile::loadQuiet().has_value()); // only asked so far
    answer(tab, false);
    EXPECT_TRUE(FaceProfile::loadQuiet().has_value());
    child<QAbstractButton>(tab, "delete")->click();
    answer(tab, true);
    EXPECT_EQ(status(tab), "xmark.circle Лицо не зарегистрировано");
    EXPECT_FALSE(shown(tab, "delete"));
    EXPECT_FALSE(child<QAbstractButton>(tab, "test")->isEnabled());
    EXPECT_FALSE(FaceProfile::loadQuiet().has_value());
    EXPECT_TRUE(logged("ЛИЦО: профиль удалён"));
}

// A full profile says so in the tab and takes no enrollment; deleting one look makes room, and
// the rest stay stored and readable.
TEST_F(FaceTabTest, AFullProfileTakesNoLookUntilOneIsDeleted)
{
    std::vector<FaceProfile::Appearance> looks;
    for (std::size_t i = 0; i < FaceProfile::maxAppearances; ++i)
        looks.push_back(lookWith("вид " + std::to_string(i)));
    storeProfile(looks);
    FaceTab tab(services);
    EXPECT_EQ(status(tab), "checkmark.circle.fill Зарегистрировано видов: 64");
    EXPECT_TRUE(shown(tab, "lookLimit"));
    EXPECT_EQ(text(tab, "lookLimit"),
              "Сохранено видов: 64 из 64. Удали один из них, чтобы добавить новый");
    EXPECT_FALSE(child<QAbstractButton>(tab, "register")->isEnabled());

    const auto buttons = tab.findChildren<QAbstractButton*>("deleteLook");
    ASSERT_EQ(buttons.size(), 64);
    tab.show();
    buttons[1]->click();
    answer(tab, true);
    settle();
    const auto stored = FaceProfile::loadQuiet();
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->appearances.size(), 63u);
    EXPECT_EQ(stored->appearances[0].name, "вид 0");
    EXPECT_EQ(stored->appearances[1].name, "вид 2");
    EXPECT_TRUE(logged("ЛИЦО: вид «вид 1» удалён"));
    EXPECT_EQ(status(tab), "checkmark.circle.fill Зарегистрировано видов: 63");
    EXPECT_FALSE(shown(tab, "lookLimit"));
    EXPECT_TRUE(child<QAbstractButton>(tab, "register")->isEnabled());
    EXPECT_EQ(tab.findChildren<QAbstractButton*>("deleteLook").size(), 63);
}

// A double click on «Удалить вид» asks once, naming the look; only the look chosen goes, and the
// rows rebuilt under the pointer take no click for a double-click interval.
TEST_F(FaceTabTest, ADoubleClickDeletesOnlyTheLookChosenAfterAsking)
{
    storeProfile({lookWith("вид 0"), lookWith("вид 1"), lookWith("вид 2")});
    FaceTab tab(services);
    tab.show();
    auto deleteButton = [&](int row) {
        return tab.findChildren<QAbstractButton*>("deleteLook").at(row);
    };
    windowClick(deleteButton(0), true);
    ASSERT_EQ(openQuestions(tab).size(), 1u);
    EXPECT_EQ(openQuestions(tab)[0]->text().toStdString(), "Удалить вид «вид 0»?");
    EXPECT_EQ(FaceProfile::loadQuiet()->appearances.size(), 3u);
    answer(tab, false);
    EXPECT_EQ(FaceProfile::loadQuiet()->appearances.size(), 3u);

    windowClick(deleteButton(0));
    answer(tab, true);
    auto names = [] {
        std::vector<std::string> n;
        const auto stored = FaceProfile::loadQuiet();
        for (const auto& a : stored->appearances)
            n.push_back(a.name);
        return n;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"вид 1", "вид 2"}));
    windowClick(deleteButton(0), true); // the second click of a double click on the sheet
    EXPECT_TRUE(openQuestions(tab).empty());
    loop.advance(QApplication::doubleClickInterval() / 1000.0);
    windowClick(deleteButton(0));
    ASSERT_EQ(openQuestions(tab).size(), 1u);
    EXPECT_EQ(openQuestions(tab)[0]->text().toStdString(), "Удалить вид «вид 1»?");
    answer(tab, false);
    EXPECT_EQ(names(), (std::vector<std::string>{"вид 1", "вид 2"}));
}

// The delete buttons of the looks come where they stand in the Tab order: after the list's
// state, before the name field, the register, test and delete buttons; also once rebuilt.
TEST_F(FaceTabTest, TheLooksButtonsComeInTheTabOrderWhereTheyStand)
{
    storeProfile({lookWith("вид 0"), lookWith("вид 1")});
    FaceTab tab(services);
    tab.show();
    auto round = [&] {
        std::vector<std::string> names;
        QWidget* first = tab.findChildren<QWidget*>("deleteLook").at(0);
        QWidget* w = first;
        do {
            if (w->isVisibleTo(&tab) && (w->focusPolicy() & Qt::TabFocus))
                names.push_back(w->objectName().toStdString());
            w = w->nextInFocusChain();
        } while (w != first && names.size() < 10);
        return names;
    };
    const std::vector<std::string> expected = {"deleteLook", "deleteLook", "name",
                                               "register",   "test",       "delete"};
    EXPECT_EQ(round(), expected);
    child<QAbstractButton>(tab, "deleteLook")->click();
    answer(tab, false);
    storeProfile({lookWith("вид 0"), lookWith("вид 1"), lookWith("вид 2")});
    tab.findChildren<QAbstractButton*>("deleteLook").at(0)->click();
    answer(tab, true); // the rows are rebuilt from the stored three, less one
    EXPECT_EQ(round(), expected);
}

// A look's date reads in the interface language, not in the system's.
TEST_F(FaceTabTest, ALooksDateFollowsTheInterfaceLanguage)
{
    storeProfile({lookWith("Основной")});
    const QDate created = QDateTime::fromSecsSinceEpoch(qint64(1.7e9)).date();
    for (const char* code : {"de", "fr", "ru"}) {
        Lang::use(code);
        FaceTab tab(services);
        const std::string row = text(tab, "look");
        const std::string date = abbreviatedDate(created, QLocale(code)).toStdString();
        EXPECT_NE(row.find(date), std::string::npos) << code << ": " << row;
    }
    Lang::use("ru");
}

// The last look goes with the face: no empty profile is left that would count as registered.
TEST_F(FaceTabTest, DeletingTheLastLookDeletesTheFace)
{
    storeProfile({lookWith("Основной")});
    FaceTab tab(services);
    tab.show();
    child<QAbstractButton>(tab, "deleteLook")->click();
    answer(tab, true);
    EXPECT_EQ(FaceProfile::readQuiet().kind, FaceProfile::Stored::Kind::none);
    EXPECT_EQ(status(tab), "xmark.circle Лицо не зарегистрировано");
    EXPECT_FALSE(shown(tab, "delete"));
    EXPECT_EQ(child<QAbstractButton>(tab, "register")->text().toStdString(),
              "Зарегистрировать лицо");
    EXPECT_TRUE(logged("ЛИЦО: профиль удалён"));
}

// A stored face that does not read (damaged, or more looks than this build reads) is said as
// such, takes no enrollment, and can be deleted after asking.
TEST_F(FaceTabTest, AStoredFaceThatCannotBeReadIsSaidAndCanBeDeleted)
{
    FaceProfile full;
    for (std::size_t i = 0; i < FaceProfile::maxAppearances; ++i)
        full.appearances.push_back(lookWith("вид " + std::to_string(i)));
    auto document = nlohmann::json::parse(full.encode().value());
    document["appearances"].push_back(document["appearances"][0]); // 65 looks
    const std::string tooMany = document.dump();
    for (const Bytes& item : {Bytes{'{', 'x'}, Bytes(tooMany.begin(), tooMany.end())}) {
        keychain.put(FaceProfile::service, Keychain::account(), item);
        FaceTab tab(services);
        tab.show();
        EXPECT_EQ(status(tab),
                  "exclamationmark.triangle.fill " + Enrollment::unreadableProfileText());
        EXPECT_FALSE(child<QAbstractButton>(tab, "register")->isEnabled());
        EXPECT_FALSE(child<QAbstractButton>(tab, "test")->isEnabled());
        tab.enrollment().start("Основной"); // refused before the camera starts
        settle();
        EXPECT_EQ(tab.enrollment().step.get(), Step::failed);
        EXPECT_EQ(tab.enrollment().hint.get(), Enrollment::unreadableProfileText());
        EXPECT_EQ(camera.subscribers(), 0u);
        ASSERT_TRUE(shown(tab, "delete"));
        child<QAbstractButton>(tab, "delete")->click();
        EXPECT_EQ(openQuestions(tab)[0]->text().toStdString(), "Удалить сохранённое лицо?");
        answer(tab, true);
        EXPECT_EQ(FaceProfile::readQuiet().kind, FaceProfile::Stored::Kind::none);
        EXPECT_EQ(status(tab), "xmark.circle Лицо не зарегистрировано");
        EXPECT_TRUE(child<QAbstractButton>(tab, "register")->isEnabled());
    }
}

// Without the descriptor's model the tab says what that means and how to install it; looks of
// the descriptor stay listed and their test says the model is missing, not that no face is there.
TEST_F(FaceTabTest, WithoutTheFaceModelTheTabSaysSo)
{
    FaceProfile::Appearance look;
    look.name = "Основной";
    FeaturePrint print;
    print.extractor = FeaturePrint::kFaceDescriptor;
    print.values.assign(128, 0.1f);
    look.prints = {print.archive()};
    look.created = 1.7e9;
    storeProfile({look});

    analyzer.extractor = FeaturePrint::kFaceDescriptor;
    {
        FaceTab tab(services);
        EXPECT_EQ(text(tab, "faceModel"), "Модель лица загружена и готова");
    }
    analyzer.extractor = FeaturePrint::kLbpGrid;
    FaceTab tab(services);
    EXPECT_TRUE(shown(tab, "faceModel"));
    EXPECT_EQ(text(tab, "faceModel"),
              "Модель лица не установлена: лица различаются плохо, и разблокировка лицом слабая. "
              "Установи её командой scripts/install-deps.sh и запусти KESTRAN заново.");
    EXPECT_EQ(status(tab), "checkmark.circle.fill Зарегистрировано видов: 1");
    child<QAbstractButton>(tab, "test")->click();
    EXPECT_EQ(tab.testResult(), "❌ Не узнал: модели лица нет, сохранённые виды не сравниваются");

    // A folder the user named is the only one looked at: the line names it.
    ScopedEnv env;
    env.set("KESTRAN_DESCRIPTOR_DIR", "/srv/models/face");
    FaceTab named(services);
    EXPECT_EQ(text(named, "faceModel"),
              "Модели лица нет в папке /srv/models/face (KESTRAN_DESCRIPTOR_DIR): лица "
              "различаются плохо, и разблокировка лицом слабая. Положи её туда и запусти "
              "KESTRAN заново.");
}

// The face model's line says whether it is loading, ready, refused (with the reason and what to
// do) or missing, and follows the preload's end without the tab being built again.
TEST_F(FaceTabTest, TheFaceModelsLineFollowsItsLoad)
{
    using Kind = DescriptorModel::Kind;
    const std::string refused = "Модель лица не принята: descriptor.bin не совпадает с "
                                "descriptor.sha256. Установи её заново командой "
                                "scripts/install-deps.sh и запусти KESTRAN заново.";
    const struct {
        DescriptorModel model;
        const char* named; // KESTRAN_DESCRIPTOR_DIR, if set
        std::string line;
    } cases[] = {
        {{Kind::loading, {}}, nullptr, "Модель лица загружается…"},
        {{Kind::ready, {}}, nullptr, "Модель лица загружена и готова"},
        {{Kind::refused, "descriptor.bin не совпадает с descriptor.sha256"}, nullptr, refused},
        {{Kind::refused, "descriptor.bin не совпадает с descriptor.sha256"},
         "/srv/models/face",
         "Модель лица в папке /srv/models/face (KESTRAN_DESCRIPTOR_DIR) не принята: "
         "descriptor.bin не совпадает с descriptor.sha256. Положи туда исправную и запусти "
         "KESTRAN заново."},
        {{Kind::missing, {}},
         nullptr,
         "Модель лица не установлена: лица различаются плохо, и разблокировка лицом слабая. "
         "Установи её командой scripts/install-deps.sh и запусти KESTRAN заново."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ScopedEnv env;
        if (c.named)
            env.set("KESTRAN_DESCRIPTOR_DIR", c.named);
        analyzer.descriptor = c.model;
        FaceTab tab(services);
        EXPECT_EQ(text(tab, "faceModel"), c.line);
    }

    analyzer.descriptor = DescriptorModel{Kind::loading, {}};
    FaceTab tab(services);
    analyzer.descriptor = DescriptorModel{Kind::refused, "descriptor.bin не совпадает с "
                                                         "descriptor.sha256"};
    analyzer.preloaded.emit();
    EXPECT_EQ(text(tab, "faceModel"), refused);
}

TEST(EnrollRingSectors, StartsAndTheTinyLengthCutOff)
{
    const std::map<EnrollDir, double> starts{{EnrollDir::up, 230},
                                             {EnrollDir::right, 320},
                                             {EnrollDir::down, 50},
                                             {EnrollDir::left, 140}};
    for (auto [d, degrees] : starts) {
        EXPECT_NEAR(Sector::of(d).start * 360, degrees, 1e-9);
        EXPECT_NEAR(Sector::of(d).length * 360, 80, 1e-9);
    }
    const QRectF box(0, 0, 274, 274);
    EXPECT_TRUE((Sector{0.1, 0.0005}.path(box).isEmpty()));
    EXPECT_FALSE((Sector{0.1, 0.0006}.path(box).isEmpty()));
    EXPECT_TRUE(Sector::of(EnrollDir::down, 0.002).path(box).isEmpty()); // 0.002 of a sector
    // The down sector runs clockwise from 50° to 130°, through the bottom of the circle.
    const QPainterPath down = Sector::of(EnrollDir::down).path(box);
    const QPointF centre = box.center();
    const QPointF from = down.pointAtPercent(0), mid = down.pointAtPercent(0.5);
    EXPECT_NEAR(std::atan2(from.y() - centre.y(), from.x() - centre.x()) * 180 / M_PI, 50, 0.5);
    EXPECT_NEAR(mid.x(), centre.x(), 0.5);
    EXPECT_NEAR(mid.y(), centre.y() + 137, 0.5);
}

TEST_F(FaceTabTest, RingRenderShowsGreyDiscFullSectorsAndFailureRing)
{
    Enrollment enroll(enrolls);
    auto render = [&](bool done) {
        EnrollRing ring(enroll, settings, done, nullptr);
        QImage image(310, 310, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        ring.render(&image);
        return image;
    };
    const QColor success = QColor::fromRgbF(0.2f, 0.8f, 0.36f);
    const QColor fail = QColor::fromRgbF(0.92f, 0.13f, 0.11f);
    auto near = [](QRgb px, QColor want) {
        return std::abs(qRed(px) - want.red()) < 40 && std::abs(qGreen(px) - want.green()) < 40 &&
               std::abs(qBlue(px) - want.blue()) < 40;
    };
    enroll.previewState(Step::directions, 1, {{EnrollDir::up, 1}}, "", EnrollDir::down);
    QImage image = render(false);
    EXPECT_EQ(QColor(image.pixel(155, 155)).red(), 64);             // grey disc of white level 0.25
    EXPECT_TRUE(near(image.pixel(155, 155 - 137 * 1.03), success)); // the full up sector
    EXPECT_FALSE(near(image.pixel(155 - 137, 155), success));       // left: only its track

    // The centre stage's percentage plate must not leave its fill on the sector outlines: the
    // disc between the left sector's chord and the circle stays the plain grey.
    enroll.previewState(Step::center, 0.6, {}, "", std::nullopt);
    image = render(false);
    EXPECT_EQ(QColor(image.pixel(155 - 110, 155)).red(), 64);

    enroll.previewState(Step::failed, 1, {{EnrollDir::up, 1}}, "", std::nullopt);
    image = render(false);
    EXPECT_TRUE(near(image.pixel(155 - 137, 155), fail)); // the failure ring
}

// Rendered at two pixels per point, as the self-test does, the ring is drawn at that density:
// it is not a picture of one pixel per point with every column doubled.
TEST_F(FaceTabTest, RingRendersAtThePaintersPixelDensity)
{
    Enrollment enroll(enrolls);
    enroll.previewState(Step::directions, 1, {{EnrollDir::up, 1}, {EnrollDir::right, 0.4}}, "",
                        EnrollDir::right);
    EnrollRing ring(enroll, settings, false, nullptr);
    QImage image(620, 620, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        ring.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    int doubled = 0;
    for (int x = 0; x + 1 < image.width(); x += 2) {
        bool same = true;
        for (int y = 0; y < image.height() && same; ++y)
            same = image.pixel(x, y) == image.pixel(x + 1, y);
        doubled += same;
    }
    EXPECT_LT(doubled, image.width() / 4) << "columns drawn twice: " << doubled;
    // The grey disc still fills the middle.
    EXPECT_EQ(QColor(image.pixel(310, 310)).red(), 64);
}

} // namespace
} // namespace kestran
