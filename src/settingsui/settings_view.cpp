#include "settingsui/settings_view.h"

#include "app/app_settings.h"
#include "app/l10n.h"
#include "app/ui/theme_qt.h"
#include "settingsui/focus_ring.h"
#include "settingsui/section_tabs.h"
#include "settingsui/symbol_icon.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace kestran {

namespace {

constexpr int kWidth = 820;
constexpr int kHeight = 680;
constexpr int kSidebarWidth = 170;
constexpr int kWidestSidebar = 230;
constexpr qreal kSymbolSize = 16;

class Sidebar : public QWidget {
public:
    explicit Sidebar(SettingsView& view) : view_(view) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QColor shade = primaryLabelColor(view_.look().darkBase);
        shade.setAlphaF(0.04f);
        QPainter(this).fillRect(rect(), shade);
    }

private:
    SettingsView& view_;
};

class Divider : public QWidget {
public:
    explicit Divider(SettingsView& view) : view_(view) { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QColor line = primaryLabelColor(view_.look().darkBase);
        line.setAlphaF(0.12f);
        QPainter(this).fillRect(rect(), line);
    }

private:
    SettingsView& view_;
};

// A scroll view that shows the window behind it.
QWidget* scrolled(QWidget* tab)
{
    auto* padded = new QWidget();
    auto* column = new QVBoxLayout(padded);
    column->setContentsMargins(0, 0, 12, 8);
    column->addWidget(tab);
    auto* scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(padded);
    // After setWidget, which fills the page opaque: the page shows the window's own backdrop.
    padded->setAutoFillBackground(false);
    return scroll;
}

} // namespace

SidebarButton::SidebarButton(SettingsView& view, SettingsSection section)
    : view_(view), section_(section)
{
    setText(QString::fromStdString(L(SettingsSections::rawValue(section))));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    takeKeyboard(this);
}

QSize SidebarButton::sizeHint() const
{
    const int line = std::max(fontMetrics().height(), int(kSymbolSize));
    return {kSidebarWidth - 20, line + 14};
}

int SidebarButton::titleWidth() const
{
    return int(10 + kSymbolSize + 8) + fontMetrics().horizontalAdvance(text()) + 10 + 1;
}

void SidebarButton::paintEvent(QPaintEvent*)
{
    const Look look = view_.look();
    const bool selected = view_.section() == section_;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (selected) {
        // Opaque: the window behind a translucent plate would pale it under the white title.
        p.setPen(Qt::NoPen);
        p.setBrush(whiteTextPlate(toQColor(look.accent, look.darkBase)));
        // Inside the ring while focused, which has the accent colour too.
        const bool ringed = hasFocus() && keyboardInUse();
        p.drawRoundedRect(ringed ? shape.adjusted(3, 3, -3, -3) : QRectF(rect()), 8, 8);
    }
    drawFocusRing(p, *this, shape, 8);
    const QColor ink = selected ? QColor(Qt::white) : primaryLabelColor(look.darkBase);
    const QRectF symbol(10, (height() - kSymbolSize) / 2, kSymbolSize, kSymbolSize);
    drawSymbol(p, SettingsSections::icon(section_), symbol, ink);
    p.setPen(ink);
    const QRect textBox = rect().adjusted(int(10 + kSymbolSize + 8), 0, -10, 0);
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               fontMetrics().elidedText(text(), Qt::ElideRight, textBox.width()));
}

SettingsView::SettingsView(AppSettings& settings, QWidget* parent, TabMaker makeTab,
                           std::optional<bool> seeThrough)
    : QWidget(parent), settings_(settings), makeTab_(std::move(makeTab)),
      seeThrough_(seeThrough.value_or(WindowSystem::compositing())), scheme_(currentColorScheme())
{
    setFixedSize(kWidth, kHeight);
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);

    content_ = new QWidget();
    root->addWidget(content_);
    auto* row = new QHBoxLayout(content_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    sidebar_ = new Sidebar(*this);
    auto* column = new QVBoxLayout(sidebar_);
    column->setContentsMargins(10, 20, 10, 10);
    column->setSpacing(2);
    for (SettingsSection section : SettingsSections::allCases) {
        auto* button = new SidebarButton(*this, section);
        connect(button, &QAbstractButton::clicked, this, [this, section] {
            if (section != section_) {
                section_ = section;
                showTab();
            }
        });
        buttons_.push_back(button);
        column->addWidget(button);
    }
    column->addStretch(1);
    // Wider where a large desktop font or a long translation needs it: no title is cut.
    int widest = 0;
    for (SidebarButton* b : buttons_)
        widest = std::max(widest, b->titleWidth());
    sidebar_->setFixedWidth(std::clamp(widest + 20, kSidebarWidth, kWidestSidebar));
    row->addWidget(sidebar_);

    divider_ = new Divider(*this);
    row->addWidget(divider_);

    auto* pane = new QWidget();
    paneLayout_ = new QVBoxLayout(pane);
    paneLayout_->setContentsMargins(20, 20, 20, 20);
    row->addWidget(pane, 1);

    for (Published<std::int64_t>* p : {&settings_.textTone, &settings_.accentIndex})
        subs_.emplace_back(p->changed.connect([this](const std::int64_t&) { refreshLook(); }));
    // The store has applied the theme by the time its change is told.
    subs_.emplace_back(settings_.theme.changed.connect([this](const std::int64_t&) {
        scheme_ = currentColorScheme();
        refreshLook();
    }));
    for (Published<double>* p : {&settings_.bgOpacity, &settings_.cardOpacity})
        subs_.emplace_back(p->changed.connect([this](const double&) { refreshLook(); }));
    subs_.emplace_back(
        settings_.accentRGB.changed.connect([this](const std::vector<double>&) { refreshLook(); }));

    if (!seeThrough) {
        compositor_ = std::make_unique<CompositorWatch>();
        subs_.emplace_back(compositor_->changed.connect([this] {
            seeThrough_ = WindowSystem::compositing();
            refreshLook();
        }));
    }

    refreshLook();
    showTab();
}

SettingsView::~SettingsView() = default;

Look SettingsView::look() const
{
    return Look::make(settings_, scheme_);
}

void SettingsView::select(SettingsSection section)
{
    if (section == section_)
        return;
    section_ = section;
    showTab();
}

void SettingsView::showTab()
{
    if (paneItem_) {
        paneLayout_->removeWidget(paneItem_);
        delete paneItem_;
    }
    tab_ = makeTab_ ? makeTab_(section_) : makeSectionTab(section_, settings_);
    paneItem_ = sectionScrolls(section_) ? scrolled(tab_) : tab_;
    paneLayout_->addWidget(paneItem_);
    for (SidebarButton* b : buttons_)
        b->update();
}

// The look has no state of its own: every change repaints the whole window with a new one.
void SettingsView::refreshLook()
{
    if (refreshing_)
        return;
    refreshing_ = true;
    const Look now = look();
    content_->setPalette(lookPalette(now));
    shadow_ = contentShadow(now);
    if (shadow_) {
        auto* effect = new QGraphicsDropShadowEffect();
        effect->setColor(shadow_->color);
        effect->setBlurRadius(shadow_->radius);
        effect->setOffset(shadow_->offset);
        content_->setGraphicsEffect(effect); // replaces (and deletes) the previous one
    } else {
        content_->setGraphicsEffect(nullptr);
    }
    update();
    content_->update();
    refreshing_ = false;
}

void SettingsView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source); // replaces what the window had
    p.fillRect(rect(), backdropColor(look(), seeThrough_));
}

void SettingsView::changeEvent(QEvent* event)
{
    // Inside a window the view hears of a new application palette as a change of its own.
    const auto type = event->type();
    if (type == QEvent::ApplicationPaletteChange || type == QEvent::PaletteChange ||
        type == QEvent::ThemeChange) {
        scheme_ = currentColorScheme();
        refreshLook();
    }
    QWidget::changeEvent(event);
}

} // namespace kestran
