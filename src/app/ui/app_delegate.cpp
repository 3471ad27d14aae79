#include "app/ui/app_delegate.h"

#include "app/app_settings.h"
#include "app/desktop_shortcut.h"
#include "app/l10n.h"
#include "app/theme.h"
#include "app/ui/attempt_engine.h"
#include "app/ui/settings_window.h"
#include "app/ui/theme_qt.h"
#include "hud/hud_glyphs.h"
#include "platform/defaults/user_defaults.h"
#include "platform/loop/main_queue.h"
#include "platform/loop/timer.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>

namespace kestran {

namespace {

constexpr const char* kShortcutDone = "shortcutDefaultDone";
// How long a panel that starts after us is waited for: 60 looks, 2 s apart.
constexpr double kTrayCheckInterval = 2.0;
constexpr int kTrayChecks = 60;

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string shownOrHidden(bool shown)
{
    return shown ? L("показан") : L("скрыт");
}

// The edit commands go to whichever text field has the focus.
void toFocus(const char* command)
{
    if (QWidget* focus = QApplication::focusWidget())
        QMetaObject::invokeMethod(focus, command);
}

// A transparent 18-point square, for the tray's and the menus' icons.
QImage blankIcon(qreal devicePixelRatio)
{
    const int pixels = qRound(18 * devicePixelRatio);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    return image;
}

// The face outline those icons draw.
QPainterPath iconGlyph()
{
    return faceGlyph(QRectF(0, 0, 18, 18).adjusted(2, 2, -2, -2));
}

QIcon trayIcon()
{
    return QIcon(
        QPixmap::fromImage(AppDelegate::trayImage(2, currentColorScheme() == ColorScheme::dark)));
}

} // namespace

AppDelegate::AppDelegate(Services services) : s_(std::move(services))
{
    stateItem_ = new QAction(QString(), this);
    stateItem_->setEnabled(false);
    pauseItem_ = new QAction(q(L("Пауза")), this);
    pauseItem_->setCheckable(true);
    connect(pauseItem_, &QAction::triggered, this, [this] { togglePause(); });
}

AppDelegate::~AppDelegate()
{
    delete window_;
    delete menu_;
}

void AppDelegate::later(std::function<void()> task)
{
    s_.main.post([alive = std::weak_ptr<bool>(alive_), task = std::move(task)] {
        if (!alive.expired())
            task();
    });
}

void AppDelegate::applicationDidFinishLaunching()
{
    applyTheme(s_.settings.theme.get());

    // Only once: when the settings cannot remember that it was done, it is not done at all,
    // or every launch would put a new shortcut on the desktop.
    if (!s_.defaults.boolForKey(kShortcutDone)) {
        s_.defaults.setBool(kShortcutDone, true);
        if (s_.defaults.lastWriteSucceeded() && !s_.shortcut.exists())
            s_.shortcut.create();
    }

    if (s_.trayAvailable()) {
        makeItem();
    } else {
        // At session start the panel often comes up after us: look again for a while.
        trayWait_ = std::make_unique<Timer>(
            s_.main, kTrayCheckInterval,
            [this] {
                if (s_.trayAvailable()) {
                    trayWait_->invalidate();
                    makeItem();
                } else if (++trayChecks_ >= kTrayChecks) {
                    trayWait_->invalidate();
                    s_.log(L("Значок в трее недоступен: рабочий стол его не показывает. "
                             "Настройки открываются повторным запуском KESTRAN"));
                }
            },
            alive_);
    }

    subs_.emplace_back(Lang::changed().connect([this] { languageDidChange(); }));
    setupSubscriptions();
}

void AppDelegate::makeItem()
{
    item_ = new QSystemTrayIcon(this);
    menu_ = statusMenu();
    item_->setContextMenu(menu_);
    connect(item_, &QSystemTrayIcon::activated, this, [this](auto reason) {
        if (reason == QSystemTrayIcon::Trigger && menu_)
            menu_->popup(QCursor::pos());
    });
    drawnGlyph_ = animGlyph;
    drawnDark_ = currentColorScheme() == ColorScheme::dark;
    item_->setIcon(trayIcon());
    refreshItem();
    showItem(s_.settings.showMenuBarIcon.get());
    // The coordinator switches the glyph without telling anyone (a near success, say), and the
    // panel keeps the picture it was given: look again whenever the event loop has done its work.
    if (auto* loop = QAbstractEventDispatcher::instance())
        connect(loop, &QAbstractEventDispatcher::aboutToBlock, this, [this] { refreshIcon(); });
    // A theme switch (ours or the desktop's) changes the application palette: redraw at once.
    qApp->installEventFilter(this);
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        refreshIcon();
    return QObject::eventFilter(watched, event);
}

void AppDelegate::setupSubscriptions()
{
    subs_.emplace_back(s_.settings.showMenuBarIcon.changed.connect([this](const bool& shown) {
        later([this, shown] {
            showItem(shown);
            s_.log(L("Значок в трее: %@", shownOrHidden(shown)));
        });
    }));
    subs_.emplace_back(s_.settings.showInDock.changed.connect([this](const bool& shown) {
        later([this, shown] {
            if (window_)
                window_->setInTaskbar(shown);
            s_.log(L("Значок на панели задач: %@", shownOrHidden(shown)));
            later([this] {
                if (window_) {
                    window_->show();
                    window_->raise();
                    window_->activateWindow();
                }
            });
        });
    }));
    subs_.emplace_back(s_.settings.paused.changed.connect([this](const bool&) { refreshItem(); }));
    subs_.emplace_back(s_.engine.onStateChange([this] { refreshItem(); }));

    s_.engine.start();
    subs_.emplace_back(s_.engine.onAttention([this] { openSettings(); }));
    if (s_.engine.criticalMissing())
        openSettings();
}

void AppDelegate::showItem(bool shown)
{
    if (item_)
        item_->setVisible(shown);
}

// The tray keeps its menu open without telling us, so the two lines follow every change, and
// the icon is redrawn when the coordinator switched the glyph.
void AppDelegate::refreshItem()
{
    menuWillOpen();
    refreshIcon();
}

void AppDelegate::refreshIcon()
{
    const bool dark = currentColorScheme() == ColorScheme::dark;
    if (item_ && (drawnGlyph_ != animGlyph || drawnDark_ != dark)) {
        drawnGlyph_ = animGlyph;
        drawnDark_ = dark;
        item_->setIcon(trayIcon());
    }
}

SettingsWindow* AppDelegate::window() const
{
    return window_;
}

void AppDelegate::reopen()
{
    openSettings();
}

void AppDelegate::openSettings()
{
    if (!window_) {
        window_ = new SettingsWindow(s_.makeSettingsView(), s_.settings.showInDock.get());
        window_->setMenuBar(mainMenu(this));
        SettingsWindow* made = window_;
        made->onClose = [this, made] { windowWillClose(made); };
        const QRect screen = made->screen() ? made->screen()->availableGeometry() : QRect();
        made->adjustSize();
        if (screen.isValid())
            made->fitInto(screen);
    }
    // A minimized window is mapped again first: asking to activate an unmapped window does
    // nothing, and without a taskbar entry nothing else would bring it back.
    if (window_->isMinimized())
        window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void AppDelegate::windowWillClose(SettingsWindow* closing)
{
    if (closing != window_)
        return;
    closing->onClose = nullptr;
    QPointer<SettingsWindow> closed = closing;
    later([this, closed] {
        if (closed && closed == window_) {
            window_ = nullptr;
            closed->deleteLater();
        }
    });
}

void AppDelegate::togglePause()
{
    const bool paused = !s_.settings.paused.get();
    s_.settings.paused = paused;
    s_.log(paused ? L("ПАУЗА включена") : L("ПАУЗА выключена"));
}

void AppDelegate::menuWillOpen()
{
    const bool paused = s_.settings.paused.get();
    stateItem_->setText(paused ? q(L("KESTRAN на паузе")) : q("KESTRAN: " + s_.engine.state()));
    pauseItem_->setChecked(paused);
}

void AppDelegate::languageDidChange()
{
    pauseItem_->setText(q(L("Пауза")));
    if (item_) {
        QMenu* old = menu_;
        menu_ = statusMenu();
        item_->setContextMenu(menu_);
        delete old;
    }
    if (window_) {
        window_->setMenuBar(mainMenu(this));
        window_->setContent(s_.makeSettingsView());
    }
    menuWillOpen();
}

QMenu* AppDelegate::statusMenu()
{
    auto* menu = new QMenu();
    connect(menu, &QMenu::aboutToShow, this, [this] { menuWillOpen(); });
    menu->addAction(stateItem_);
    menu->addSeparator();
    // No shortcuts here: the tray menu belongs to no window that could take them. The settings
    // window's own menu bar has them.
    menu->addAction(q(L("Настройки…")), this, [this] { openSettings(); });
    menu->addAction(pauseItem_);
    menu->addSeparator();
    menu->addAction(q(L("Выйти из KESTRAN")), qApp, &QCoreApplication::quit);
    return menu;
}

// As Linux applications have it: no item opens the window it stands in, nothing hides on
// Ctrl+H (the settings window closes on Ctrl+W, KESTRAN goes on in the tray), Quit on Ctrl+Q.
QMenuBar* AppDelegate::mainMenu(AppDelegate* target)
{
    auto* bar = new QMenuBar();
    auto add = [target](QMenu* menu, const std::string& title, QKeyCombination key,
                        std::function<void()> action) {
        QAction* a = menu->addAction(q(title));
        a->setShortcut(QKeySequence(key));
        QObject::connect(a, &QAction::triggered, target, std::move(action));
    };

    // Alt with a menu's first letter opens it, as the keyboard reaches menus elsewhere.
    auto addMenu = [bar](const std::string& title) {
        return bar->addMenu("&" + q(title).replace("&", "&&"));
    };
    QMenu* file = addMenu(L("Файл"));
    add(file, L("Закрыть"), Qt::CTRL | Qt::Key_W, [target] {
        if (target->window())
            target->window()->close();
    });
    file->addSeparator();
    add(file, L("Выйти из KESTRAN"), Qt::CTRL | Qt::Key_Q, [] { QCoreApplication::quit(); });

    QMenu* edit = addMenu(L("Правка"));
    add(edit, L("Вырезать"), Qt::CTRL | Qt::Key_X, [] { toFocus("cut"); });
    add(edit, L("Скопировать"), Qt::CTRL | Qt::Key_C, [] { toFocus("copy"); });
    add(edit, L("Вставить"), Qt::CTRL | Qt::Key_V, [] { toFocus("paste"); });
    add(edit, L("Выбрать всё"), Qt::CTRL | Qt::Key_A, [] { toFocus("selectAll"); });
    return bar;
}

QImage AppDelegate::trayImage(qreal devicePixelRatio, bool dark)
{
    QImage image = blankIcon(devicePixelRatio);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    const QPainterPath glyph = iconGlyph();
    const QColor ink = dark ? QColor(Qt::white) : QColor(0x1c, 0x1c, 0x1e);
    // Opaque: a see-through halo turns grey on a panel of the other tone.
    const QColor halo = dark ? QColor(0, 0, 0) : QColor(Qt::white);
    p.setPen(QPen(halo, 3.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(glyph);
    p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(glyph);
    return image;
}

QImage AppDelegate::menuIcon(qreal devicePixelRatio)
{
    QImage image = blankIcon(devicePixelRatio);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(iconGlyph());
    return image;
}

} // namespace kestran
