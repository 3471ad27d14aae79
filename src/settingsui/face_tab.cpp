#include "settingsui/face_tab.h"

#include "app/app_settings.h"
#include "app/keychain_calls.h"
#include "app/l10n.h"
#include "app/log.h"
#include "face/camera.h"
#include "face/enrollment.h"
#include "face/face_analyzer.h"
#include "face/face_scan.h"
#include "facenet/face_descriptor.h"
#include "platform/loop/main_queue.h"
#include "settingsui/confirm_sheet.h"
#include "settingsui/date_text.h"
#include "settingsui/enroll_ring.h"
#include "settingsui/symbol_icon.h"
#include "settingsui/text_styles.h"
#include "settingsui/tinted_text.h"
#include "settingsui/warning_box.h"
#include "unlock/lock_screen_display.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kestran {

namespace {

QString createdText(double wallSeconds)
{
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(qint64(wallSeconds * 1000));
    const QLocale locale = interfaceLocale();
    return abbreviatedDate(when.date(), locale) + " " +
           locale.toString(when.time(), QLocale::ShortFormat);
}

} // namespace

FaceTab::FaceTab(FaceTabServices& services)
    : s_(services), enroll_(std::make_unique<Enrollment>(services.enrollment)),
      lastStep_(int(Enrollment::Step::idle))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(plainLabel(L("Лицо (камера компьютера)"), TextStyle::title2));

    enrolling_ = new QWidget();
    auto* row = new QHBoxLayout(enrolling_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(22);
    ring_ = new EnrollRing(*enroll_, s_.settings, false, s_.preview);
    row->addWidget(ring_, 0, Qt::AlignVCenter);
    auto* side = new QVBoxLayout();
    side->setSpacing(10);
    hint_ = plainLabel("", TextStyle::title3);
    hint_->setObjectName("hint");
    side->addWidget(hint_);
    stepCaption_ = captionLabel("");
    stepCaption_->setObjectName("stepCaption");
    stepCaption_->setFixedWidth(260);
    side->addWidget(stepCaption_);
    auto* buttons = new QHBoxLayout();
    cancel_ = new QPushButton(QString::fromStdString(L("Отмена")));
    cancel_->setObjectName("cancel");
    connect(cancel_, &QPushButton::clicked, this, [this] { enroll_->cancel(); });
    skip_ = new QPushButton(QString::fromStdString(L("Пропустить эту сторону")));
    skip_->setObjectName("skip");
    connect(skip_, &QPushButton::clicked, this, [this] { enroll_->skipCurrent(); });
    buttons->addWidget(cancel_);
    buttons->addWidget(skip_);
    buttons->addStretch(1);
    side->addLayout(buttons);
    side->addStretch(1);
    row->addLayout(side, 1);
    column->addWidget(enrolling_);

    list_ = new QWidget();
    auto* items = new QVBoxLayout(list_);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(12);
    status_ = new SymbolLine("xmark.circle", "");
    status_->setObjectName("status");
    items->addWidget(status_);
    faceModel_ = plainLabel("");
    faceModel_->setObjectName("faceModel");
    faceModel_->setWordWrap(true);
    items->addWidget(faceModel_);
    appearances_ = new QWidget();
    appearances_->setObjectName("appearances");
    auto* looks = new QVBoxLayout(appearances_);
    looks->setContentsMargins(0, 0, 0, 0);
    looks->setSpacing(4);
    items->addWidget(appearances_);
    lookLimit_ = plainLabel("");
    lookLimit_->setObjectName("lookLimit");
    lookLimit_->setWordWrap(true);
    tintText(lookLimit_, WarningBox::Level::medium);
    items->addWidget(lookLimit_);
    auto* registration = new QHBoxLayout();
    name_ = new QLineEdit(QString::fromStdString(L("Основной")));
    name_->setObjectName("name");
    name_->setPlaceholderText(QString::fromStdString(L("Название вида")));
    name_->setFixedWidth(180);
    registration->addWidget(name_);
    register_ = new QPushButton();
    register_->setObjectName("register");
    connect(register_, &QPushButton::clicked, this, [this] { registerFace(); });
    registration->addWidget(register_);
    registration->addStretch(1);
    items->addLayout(registration);
    enrollResult_ = plainLabel("");
    enrollResult_->setObjectName("enrollResult");
    items->addWidget(enrollResult_);
    auto* testRow = new QHBoxLayout();
    test_ = new QPushButton();
    test_->setObjectName("test");
    connect(test_, &QPushButton::clicked, this, [this] { test(); });
    testRow->addWidget(test_);
    delete_ = new QPushButton(QString::fromStdString(L("Удалить лицо")));
    delete_->setObjectName("delete");
    connect(delete_, &QPushButton::clicked, this, [this] { askDeleteProfile(); });
    testRow->addWidget(delete_);
    testRow->addStretch(1);
    items->addLayout(testRow);
    testMessage_ = plainLabel("");
    testMessage_->setObjectName("testMessage");
    items->addWidget(testMessage_);
    items->addWidget(captionLabel(
        L("Строгость сравнения и поворота головы — раздел «Основные» → «Защита камеры». "
          "Сменил «Насколько повернуть голову» — зарегистрируй лицо заново.")));
    items->addWidget(captionLabel(
        L("Камера компьютера плоская: защиту от фото даёт только проверка моргания. Это слабее "
          "настоящего Face ID. Для максимальной защиты выбери «Только iPhone».")));
    column->addWidget(list_);
    column->addStretch(1);

    subs_.emplace_back(
        enroll_->step.changed.connect([this](const Enrollment::Step&) { stepChanged(); }));
    subs_.emplace_back(enroll_->hint.changed.connect([this](const std::string&) { refresh(); }));
    subs_.emplace_back(enroll_->stuck.changed.connect([this](const bool&) { refresh(); }));
    subs_.emplace_back(s_.enrollment.analyzer.preloaded.connect([this] { refresh(); }));
    reload();
    built_ = true;
}

FaceTab::~FaceTab()
{
    enroll_->cancel();
}

void FaceTab::registerFace()
{
    // Without a camera at all the enrollment says so itself.
    if (s_.enrollment.camera.state() != CameraState::noPermission) {
        enroll_->start(name_->text().toStdString());
        return;
    }
    // Linux asks nobody, so a refusal comes at once: the enrollment starts all the same and
    // says in red that there is no access to the camera.
    std::weak_ptr<bool> alive = alive_;
    s_.requestCameraAccess([this, alive](bool) {
        if (alive.lock())
            enroll_->start(name_->text().toStdString());
    });
}

void FaceTab::test()
{
    testing_ = true;
    testResult_.clear();
    // The scan outlives the tab when the tab goes first: it still ends and hides the panel.
    auto keeper = std::make_shared<std::unique_ptr<FaceScan>>();
    std::weak_ptr<bool> alive = alive_;
    LockScreenDisplay& panel = s_.panel;
    MainQueue& main = s_.main;
    *keeper = FaceScan::create(
        s_.scans, s_.settings, [this, alive, keeper, &panel, &main](const FaceScan::Outcome& o) {
            panel.hide();
            main.post([keeper] { keeper->reset(); }); // not from inside its own callback
            if (!alive.lock())
                return;
            testing_ = false;
            testResult_ = o.kind == FaceScan::Outcome::Kind::matched
                              ? L("✅ Узнал")
                              : L("❌ Не узнал: %@", o.reason);
            refresh();
        });
    if (!*keeper) {
        testing_ = false;
        // Looks of the face descriptor are there but cannot be compared without its model.
        const bool looks = profile() && !profile()->appearances.empty();
        testResult_ = looks && !descriptorInstalled()
                          ? L("❌ Не узнал: модели лица нет, сохранённые виды не сравниваются")
                          : L("Сначала зарегистрируй лицо");
        refresh();
        return;
    }
    FaceScan& scan = **keeper;
    scan.setChallengeEnabled(s_.settings.headChallenge);
    scan.setOnChallenge([this, alive, &panel](EnrollDir direction) {
        if (alive.lock()) {
            testResult_ = command(direction);
            refresh();
        }
        panel.showScanning();
        panel.showChallenge(direction);
    });
    refresh();
    scan.start(kTestWindow);
}

void FaceTab::askDeleteProfile()
{
    if (confirm_)
        return;
    const bool unreadable = stored_.kind == FaceProfile::Stored::Kind::unreadable;
    confirm_ = confirmDestructive(
        this, unreadable ? L("Удалить сохранённое лицо?") : L("Удалить лицо?"),
        unreadable ? L("Его не прочитать, поэтому восстановить его нельзя. Потом лицо можно "
                       "зарегистрировать заново.")
                   : L("Удалятся все сохранённые виды лица, и разблокировка лицом перестанет "
                       "работать, пока ты не зарегистрируешь лицо заново."),
        L("Удалить лицо"), [this] { deleteProfile(); });
}

void FaceTab::askDeleteLook(const FaceProfile::Appearance& look)
{
    if (confirm_)
        return;
    const bool last = profile() && profile()->appearances.size() == 1;
    confirm_ = confirmDestructive(
        this, L("Удалить вид «%@»?", look.name),
        last ? L("Это последний вид: лицо удалится целиком, и разблокировка лицом перестанет "
                 "работать, пока ты не зарегистрируешь лицо заново.")
             : L("Удалятся снимки только этого вида, остальные виды останутся."),
        L("Удалить вид"), [this, look] { deleteLook(look); });
}

void FaceTab::deleteProfile()
{
    Log& log = s_.log;
    changeStored([&log] {
        FaceProfile::remove();
        log.add(L("ЛИЦО: профиль удалён"));
    });
}

// The look the user chose, found again by its content in the stored profile: never the one that
// took its place in the list. Without its last look the face is deleted whole.
void FaceTab::deleteLook(const FaceProfile::Appearance& look)
{
    Log& log = s_.log;
    changeStored([look, &log] {
        auto stored = FaceProfile::load();
        auto found = stored
                         ? std::find(stored->appearances.begin(), stored->appearances.end(), look)
                         : decltype(stored->appearances.begin())();
        if (!stored || found == stored->appearances.end()) {
            log.add(L("ЛИЦО: вид не удалён — сохранённый профиль не прочитан или изменился"));
            return;
        }
        stored->appearances.erase(found);
        if (stored->appearances.empty()) {
            FaceProfile::remove();
            log.add(L("ЛИЦО: вид «%@» удалён", look.name));
            log.add(L("ЛИЦО: профиль удалён"));
        } else {
            log.add(stored->save()
                        ? L("ЛИЦО: вид «%@» удалён", look.name)
                        : L("ЛИЦО: вид «%@» не удалён — связка ключей не записала", look.name));
        }
    });
}

// On the keychain's worker, which may wait for a prompt or a keyring that does not answer: the
// tab shows the stored face as being read meanwhile, and offers nothing that changes it.
void FaceTab::changeStored(std::function<void()> change)
{
    reading_ = true;
    refresh();
    std::weak_ptr<bool> alive = alive_;
    KeychainCalls::shared().ask(std::move(change), [this, alive] {
        if (alive.lock())
            reload();
    });
}

void FaceTab::reload()
{
    reading_ = true;
    refresh();
    std::weak_ptr<bool> alive = alive_;
    KeychainCalls::shared().ask([] { return FaceProfile::readQuiet(); },
                                [this, alive](FaceProfile::Stored stored) {
                                    if (!alive.lock())
                                        return;
                                    stored_ = std::move(stored);
                                    reading_ = false;
                                    showLooks();
                                    refresh();
                                });
}

bool FaceTab::descriptorInstalled() const
{
    return s_.enrollment.analyzer.printExtractor() == FeaturePrint::kFaceDescriptor;
}

// Whether the face model is loading, ready, refused (why, and what to do) or missing (what to
// do: in the folder the user named, if any, as installing elsewhere would change nothing).
void FaceTab::showFaceModel()
{
    using Kind = DescriptorModel::Kind;
    const DescriptorModel model = s_.enrollment.analyzer.descriptorModel();
    const auto named = FaceDescriptor::namedDir();
    std::string text;
    switch (model.kind) {
    case Kind::loading:
        text = L("Модель лица загружается…");
        break;
    case Kind::ready:
        text = L("Модель лица загружена и готова");
        break;
    case Kind::refused:
        text = named ? L("Модель лица в папке %@ (KESTRAN_DESCRIPTOR_DIR) не принята: %@. Положи "
                         "туда исправную и запусти KESTRAN заново.",
                         *named, model.why)
                     : L("Модель лица не принята: %@. Установи её заново командой "
                         "scripts/install-deps.sh и запусти KESTRAN заново.",
                         model.why);
        break;
    case Kind::missing:
        text = named ? L("Модели лица нет в папке %@ (KESTRAN_DESCRIPTOR_DIR): лица различаются "
                         "плохо, и разблокировка лицом слабая. Положи её туда и запусти KESTRAN "
                         "заново.",
                         *named)
                     : L("Модель лица не установлена: лица различаются плохо, и разблокировка "
                         "лицом слабая. Установи её командой scripts/install-deps.sh и запусти "
                         "KESTRAN заново.");
        break;
    }
    faceModel_->setText(QString::fromStdString(text));
    if (model.kind == Kind::loading)
        dimText(faceModel_);
    else
        tintText(faceModel_,
                 model.kind == Kind::ready ? WarningBox::Level::strong : WarningBox::Level::medium);
}

// One row a look: its name, the number of shots and the date, and a button that deletes it. The
// buttons follow the list in the Tab order, before the name field below it.
void FaceTab::showLooks()
{
    auto* layout = appearances_->layout();
    while (auto* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!profile())
        return;
    QWidget* before = name_->previousInFocusChain();
    for (const auto& a : profile()->appearances) {
        auto* row = new QWidget();
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* label = plainLabel(L("• %@ — снимков: %@, %@", a.name, a.prints.size(),
                                   createdText(a.created).toStdString()),
                                 TextStyle::callout);
        label->setObjectName("look");
        line->addWidget(label, 1);
        auto* remove = new QPushButton(QString::fromStdString(L("Удалить вид")));
        remove->setObjectName("deleteLook");
        connect(remove, &QPushButton::clicked, this, [this, a] { askDeleteLook(a); });
        line->addWidget(remove, 0, Qt::AlignTop);
        layout->addWidget(row);
        if (built_)
            holdClicks(row, s_.main);
        QWidget::setTabOrder(before, remove);
        before = remove;
    }
    QWidget::setTabOrder(before, name_);
}

void FaceTab::stepChanged()
{
    const auto step = enroll_->step.get();
    if (int(step) == lastStep_) {
        refresh();
        return;
    }
    lastStep_ = int(step);
    if (step == Enrollment::Step::done) {
        reload();
        showDone_ = true;
        std::weak_ptr<bool> alive = alive_;
        s_.main.postAfter(kDoneSeconds, [this, alive] {
            if (!alive.lock())
                return;
            showDone_ = false;
            refresh();
        });
    }
    refresh();
}

void FaceTab::refresh()
{
    const auto step = enroll_->step.get();
    const bool enrolling = enroll_->running() || showDone_;
    enrolling_->setVisible(enrolling);
    list_->setVisible(!enrolling);
    ring_->setDone(showDone_);

    hint_->setText(QString::fromStdString(enroll_->hint.get()));
    stepCaption_->setVisible(!showDone_);
    stepCaption_->setText(QString::fromStdString(
        step == Enrollment::Step::center
            ? L("Сядь прямо, лицо целиком в круге, свет спереди. Просто смотри в камеру — "
                "двигаться не нужно.")
            : L("Глаза можно не отводить от экрана. Двигай головой медленно и держи около "
                "секунды, пока сектор не станет зелёным.")));
    cancel_->setVisible(!showDone_);
    skip_->setVisible(!showDone_ && enroll_->stuck && step == Enrollment::Step::directions);

    const bool unreadable = stored_.kind == FaceProfile::Stored::Kind::unreadable;
    const bool exists = profile() != nullptr;
    const bool registered = exists && !profile()->appearances.empty();
    if (reading_) {
        status_->set("circle.dashed", L("Читаю сохранённое лицо из связки ключей…"));
        tintText(status_, WarningBox::Level::medium);
    } else if (registered) {
        status_->set("checkmark.circle.fill",
                     L("Зарегистрировано видов: %@", profile()->appearances.size()));
        tintText(status_, WarningBox::Level::strong);
    } else if (unreadable) {
        status_->set("exclamationmark.triangle.fill", Enrollment::unreadableProfileText());
        tintText(status_, WarningBox::Level::weak);
    } else if (stored_.kind == FaceProfile::Stored::Kind::locked) {
        status_->set("key", L("Связка ключей заперта — открой её, и KESTRAN прочтёт сохранённое "
                              "лицо"));
        tintText(status_, WarningBox::Level::medium);
    } else if (stored_.kind == FaceProfile::Stored::Kind::notKnown) {
        status_->set("circle.dashed",
                     L("Пока неизвестно, сохранено ли лицо: связка ключей не отвечает"));
        tintText(status_, WarningBox::Level::medium);
    } else {
        status_->set("xmark.circle", L("Лицо не зарегистрировано"));
        tintText(status_, WarningBox::Level::medium);
    }
    appearances_->setVisible(registered && !reading_);
    showFaceModel();
    const std::size_t looks = exists ? profile()->appearances.size() : 0;
    const bool full = looks >= FaceProfile::maxAppearances;
    lookLimit_->setVisible(full);
    lookLimit_->setText(QString::fromStdString(full ? Enrollment::fullProfileText(looks) : ""));
    register_->setText(QString::fromStdString(exists ? L("Добавить вид (очки, другой свет)")
                                                     : L("Зарегистрировать лицо")));
    // An item that cannot be read is never replaced by a new enrollment: it is deleted first.
    register_->setEnabled(!full && !unreadable && !reading_);

    const bool finished = step == Enrollment::Step::done || step == Enrollment::Step::failed;
    enrollResult_->setVisible(finished);
    enrollResult_->setText(QString::fromStdString(enroll_->hint.get()));
    tintText(enrollResult_,
             step == Enrollment::Step::done ? WarningBox::Level::strong : WarningBox::Level::weak);

    test_->setText(QString::fromStdString(testing_ ? L("Смотри в камеру и моргни…")
                                                   : L("Проверить распознавание")));
    test_->setEnabled(!testing_ && exists && !reading_);
    delete_->setVisible((exists || unreadable) && !reading_);
    testMessage_->setVisible(!testResult_.empty());
    testMessage_->setText(QString::fromStdString(testResult_));
}

} // namespace kestran
