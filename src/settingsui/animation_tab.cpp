#include "settingsui/animation_tab.h"

#include "app/app_settings.h"
#include "app/l10n.h"
#include "hud/hud_color.h"
#include "hud/hud_content.h"
#include "settingsui/card.h"
#include "settingsui/focus_ring.h"
#include "settingsui/look_qt.h"
#include "settingsui/settings_switch.h"
#include "settingsui/symbol_icon.h"
#include "settingsui/text_styles.h"
#include "settingsui/warning_box.h"
#include "unlock/lock_screen_display.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QConicalGradient>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kestran {

namespace {

constexpr double kPreviewScale = 0.46;
constexpr int kPreviewFrame = 124;
constexpr int kPresetMinWidth = 118;
constexpr int kPresetSpacing = 8;

int gridRank(AnimStyle style)
{
    switch (AnimStyles::rawValue(style)) {
    case 3:
        return 0;
    case 1:
        return 1;
    case 2:
        return 2;
    case 4:
        return 3;
    case 5:
        return 4;
    case 6:
        return 5;
    default:
        return 9;
    }
}

Rgb& triple(AnimPalette& palette, AnimationTab::PaletteKey key)
{
    switch (key) {
    case AnimationTab::PaletteKey::scan:
        return palette.scan;
    case AnimationTab::PaletteKey::success:
        return palette.success;
    case AnimationTab::PaletteKey::fail:
        return palette.fail;
    }
    return palette.scan;
}

QColor secondaryColour(const QWidget* w, double opacity = 1)
{
    QColor c = w->palette().color(QPalette::PlaceholderText);
    c.setAlphaF(float(c.alphaF() * opacity));
    return c;
}

// One still frame of a style's success animation, scaled into the tile.
class StylePreview : public QWidget {
public:
    explicit StylePreview(AnimStyle style) : style_(style)
    {
        setFixedSize(kPreviewFrame, kPreviewFrame);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        HUDContent frame;
        frame.t = style_ == AnimStyle::spinner ? 0.5 : 0.45;
        frame.success = true;
        frame.style = AnimStyles::rawValue(style_);
        frame.reduceMotion = false;
        frame.scanning = false;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(width() / 2.0, height() / 2.0);
        p.scale(kPreviewScale, kPreviewScale);
        p.translate(-HUDContent::kViewSize / 2, -HUDContent::kViewSize / 2);
        frame.draw(p);
    }

private:
    AnimStyle style_;
};

// The selection mark under a tile.
class SelectionMark : public QWidget {
public:
    explicit SelectionMark(std::function<bool()> selected) : selected_(std::move(selected))
    {
        const int side = QFontMetrics(fontFor(TextStyle::title2)).height();
        setFixedSize(side, side);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const bool on = selected_();
        QPainter p(this);
        drawSymbol(p, on ? "largecircle.fill.circle" : "circle", QRectF(rect()),
                   on ? WarningBox::colour(WarningBox::Level::strong) : secondaryColour(this));
    }

private:
    std::function<bool()> selected_;
};

// A style's tile: preview, title, subtitle, the two play buttons and the mark; a tap anywhere
// outside the buttons chooses the style.
class StyleTile : public QWidget {
public:
    StyleTile(AnimStyle style, std::function<bool()> selected, std::function<void()> choose,
              std::function<void(bool success)> play)
        : selected_(std::move(selected)), choose_(std::move(choose))
    {
        setObjectName(QString("tile%1").arg(AnimStyles::rawValue(style)));
        setCursor(Qt::PointingHandCursor);
        takeKeyboard(this);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(10, 10, 10, 10);
        column->setSpacing(6);
        column->addWidget(new StylePreview(style), 0, Qt::AlignHCenter);
        QLabel* title = plainLabel(AnimStyles::title(style), TextStyle::headline);
        title->setAlignment(Qt::AlignHCenter);
        column->addWidget(title);
        QLabel* subtitle = captionLabel(AnimStyles::subtitle(style));
        subtitle->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        subtitle->setMinimumHeight(34);
        column->addWidget(subtitle);
        // One above the other: side by side, long translations would widen the tile.
        auto* buttons = new QVBoxLayout();
        buttons->setSpacing(4);
        for (auto [success, text, name] : {std::tuple{true, L("Успех"), "playSuccess"},
                                           std::tuple{false, L("Не узнал"), "playFail"}}) {
            auto* button = new QPushButton(QString::fromStdString(text));
            button->setObjectName(name);
            QFont small = button->font();
            small.setPointSizeF(small.pointSizeF() * 0.85);
            button->setFont(small);
            connect(button, &QPushButton::clicked, this, [play, success] { play(success); });
            buttons->addWidget(button, 0, Qt::AlignHCenter);
        }
        column->addLayout(buttons);
        column->addWidget(new SelectionMark(selected_), 0, Qt::AlignHCenter);
        for (QLabel* l : findChildren<QLabel*>())
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const bool on = selected_();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(
            on ? WarningBox::colour(WarningBox::Level::strong) : secondaryColour(this, 0.3), 2));
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 14, 14);
        drawFocusRing(p, *this, QRectF(rect()).adjusted(4, 4, -4, -4), 11);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        const int key = event->key();
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)
            choose_();
        else
            QWidget::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent* event) override
    {
        update();
        QWidget::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        update();
        QWidget::focusOutEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            choose_();
    }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }

private:
    std::function<bool()> selected_;
    std::function<void()> choose_;
};

// The dots of a preset palette: three colours, or the shimmer's hue wheel and two colours.
class PaletteSwatch : public QWidget {
public:
    explicit PaletteSwatch(const AnimPalette& palette) : palette_(palette)
    {
        setObjectName("swatch");
        setFixedSize(3 * 10 + 2 * 3, 10);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto dot = [](int i) { return QRectF(i * 13, 0, 10, 10); };
        int i = 0;
        if (palette_.shimmer) {
            // Qt's conic gradient turns counter-clockwise; the hues follow one another clockwise.
            QConicalGradient wheel(dot(0).center(), 0);
            for (std::size_t k = 0; k <= shimmerHues.size(); ++k)
                wheel.setColorAt(1 - double(k) / shimmerHues.size(),
                                 col(shimmerHues[k % shimmerHues.size()], 1));
            p.setPen(Qt::NoPen);
            p.setBrush(wheel);
            p.drawEllipse(dot(i++));
            for (const Rgb& c : {palette_.success, palette_.fail}) {
                p.setBrush(col(c, 1));
                p.drawEllipse(dot(i++));
            }
            return;
        }
        for (const Rgb& c : {palette_.scan, palette_.success, palette_.fail}) {
            p.setBrush(col(c, 1));
            p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.25f), 0.5));
            p.drawEllipse(dot(i++));
        }
    }

private:
    AnimPalette palette_;
};

// A preset's bordered button, tinted with the accent while its palette is the current one.
class PresetButton : public QAbstractButton {
public:
    PresetButton(const std::string& name, const AnimPalette& palette, std::function<bool()> tinted)
        : tinted_(std::move(tinted))
    {
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 4, 8, 4);
        row->setSpacing(3);
        row->addWidget(new PaletteSwatch(palette));
        QLabel* label = plainLabel(name, TextStyle::caption);
        label->setWordWrap(false);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(label);
        row->addStretch(1);
        setToolTip(QString::fromStdString(name));
        takeKeyboard(this);
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(isDown() ? 0.16f : 0.08f);
        if (tinted_()) {
            fill = palette().color(QPalette::Highlight);
            fill.setAlphaF(isDown() ? 0.45f : 0.3f);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
        drawFocusRing(p, *this, QRectF(rect()).adjusted(1, 1, -1, -1), 6);
    }

private:
    std::function<bool()> tinted_;
};

// Items in as many columns as fit (at most `maxColumns`), each at least `minWidth` and as wide
// as the widest item needs, aligned to the leading edge. It asks for no more width than one
// column, so a long translation adds rows instead of widening the page.
class AdaptiveGrid : public QWidget {
public:
    AdaptiveGrid(std::vector<QWidget*> items, int minWidth, int spacing, int maxColumns)
        : items_(std::move(items)), minWidth_(minWidth), maxColumns_(maxColumns)
    {
        grid_ = new QGridLayout(this);
        grid_->setContentsMargins(0, 0, 0, 0);
        grid_->setSpacing(spacing);
        // Its columns set no minimum width on the grid: minimumSizeHint() tells the page.
        grid_->setSizeConstraint(QLayout::SetNoConstraint);
        arrange(maxColumns); // narrowing adds rows; the page grows to take them
    }

    QSize minimumSizeHint() const override
    {
        return {columnWidth(), QWidget::minimumSizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        arrange(columnsFor(width()));
        QWidget::resizeEvent(event);
    }

private:
    int columnWidth() const
    {
        int widest = minWidth_;
        for (QWidget* w : items_)
            widest = std::max(widest, w->minimumSizeHint().width());
        return widest;
    }
    int columnsFor(int width) const
    {
        const int spacing = grid_->spacing();
        return std::clamp((width + spacing) / (columnWidth() + spacing), 1, maxColumns_);
    }
    void arrange(int columns)
    {
        if (columns == columns_)
            return;
        columns_ = columns;
        for (QWidget* w : items_)
            grid_->removeWidget(w);
        for (std::size_t i = 0; i < items_.size(); ++i)
            grid_->addWidget(items_[i], int(i) / columns, int(i) % columns);
        for (int c = 0; c < grid_->columnCount(); ++c)
            grid_->setColumnStretch(c, c < columns ? 1 : 0);
        grid_->activate(); // the items take their new places at once
        updateGeometry();
    }

    std::vector<QWidget*> items_;
    int minWidth_;
    int maxColumns_;
    QGridLayout* grid_;
    int columns_ = 0;
};

// A colour picker: its label beside a well; a click opens the colour dialog.
class ColourPicker : public QAbstractButton {
public:
    ColourPicker(const std::string& label, std::function<QColor()> colour)
        : colour_(std::move(colour))
    {
        setText(QString::fromStdString(label));
        setCursor(Qt::PointingHandCursor);
        takeKeyboard(this);
    }
    QSize sizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(text()) + 8 + 44 + 4, 28};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int textWidth = fontMetrics().horizontalAdvance(text());
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRect(2, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        const QRectF well(textWidth + 10, 2, 44, height() - 4);
        p.setPen(QPen(secondaryColour(this), 1));
        p.setBrush(palette().color(QPalette::Button));
        p.drawRoundedRect(well.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        p.setPen(Qt::NoPen);
        p.setBrush(colour_());
        p.drawRoundedRect(well.adjusted(4, 4, -4, -4), 3, 3);
        drawFocusRing(p, *this, QRectF(rect()).adjusted(1, 1, -1, -1), 6);
    }

private:
    std::function<QColor()> colour_;
};

} // namespace

AnimationTab::AnimationTab(AppSettings& settings, ResultPlayer& player)
    : settings_(settings), player_(player)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(plainLabel(L("Анимация"), TextStyle::title2));
    QLabel* note =
        plainLabel(L("Показывается сразу после разблокировки: на большинстве рабочих столов поверх "
                     "экрана блокировки не может появиться ни одно окно."));
    note->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(note);
    auto* toggle = new SettingsSwitch(L("Показывать анимацию"), settings_.showAnimation);
    toggle->setObjectName("showAnimation");
    column->addWidget(toggle);
    column->addWidget(styleGrid());
    column->addWidget(coloursCard());
    column->addStretch(1);

    subs_.emplace_back(
        settings_.animationStyle.changed.connect([this](const std::int64_t&) { refresh(); }));
    subs_.emplace_back(
        settings_.palette.changed.connect([this](const AnimPalette&) { refresh(); }));
}

AnimationTab::~AnimationTab() = default;

std::vector<AnimStyle> AnimationTab::gridOrder()
{
    std::vector<AnimStyle> order(AnimStyles::allCases.begin(), AnimStyles::allCases.end());
    std::stable_sort(order.begin(), order.end(),
                     [](AnimStyle a, AnimStyle b) { return gridRank(a) < gridRank(b); });
    return order;
}

bool AnimationTab::tileSelected(AnimStyle style) const
{
    return settings_.animationStyle == AnimStyles::rawValue(style);
}

bool AnimationTab::presetTinted(std::size_t index) const
{
    return AnimPalette::presets().at(index).second == settings_.palette.get();
}

QWidget* AnimationTab::styleGrid()
{
    std::vector<QWidget*> tiles;
    for (const AnimStyle style : gridOrder()) {
        const int raw = AnimStyles::rawValue(style);
        auto* tile = new StyleTile(
            style, [this, style] { return tileSelected(style); },
            [this, raw] { settings_.animationStyle = raw; },
            [this, raw](bool success) { player_.play(success, raw); });
        tiles_.push_back(tile);
        tiles.push_back(tile);
    }
    return new AdaptiveGrid(tiles, 0, 12, 3);
}

QWidget* AnimationTab::coloursCard()
{
    auto* card = new Card(L("Цвета"));
    const auto& presets = AnimPalette::presets();
    std::vector<QWidget*> buttons;
    for (std::size_t i = 0; i < presets.size(); ++i) {
        auto* button = new PresetButton(presets[i].first, presets[i].second,
                                        [this, i] { return presetTinted(i); });
        button->setObjectName(QString("preset%1").arg(i));
        const AnimPalette palette = presets[i].second;
        connect(button, &QAbstractButton::clicked, this,
                [this, palette] { settings_.palette = palette; });
        buttons.push_back(button);
        presets_.push_back(button);
    }
    card->body()->addWidget(
        new AdaptiveGrid(buttons, kPresetMinWidth, kPresetSpacing, int(buttons.size())));

    auto* row = new QHBoxLayout();
    row->setSpacing(18);
    for (auto [key, label, name] : {std::tuple{PaletteKey::scan, L("Сканирование"), "scanColour"},
                                    std::tuple{PaletteKey::success, L("Успех"), "successColour"},
                                    std::tuple{PaletteKey::fail, L("Неудача"), "failColour"}}) {
        auto* picker = new ColourPicker(label, [this, key = key] { return colour(key); });
        picker->setObjectName(name);
        connect(picker, &QAbstractButton::clicked, this, [this, key = key] {
            pickColour(key, QColorDialog::getColor(colour(key), this, QString(),
                                                   QColorDialog::ShowAlphaChannel));
        });
        wells_.push_back(picker);
        row->addWidget(picker);
    }
    row->addStretch(1);
    card->body()->addLayout(row);
    return card;
}

QColor AnimationTab::colour(PaletteKey key) const
{
    AnimPalette palette = settings_.palette;
    return col(triple(palette, key), 1);
}

void AnimationTab::pickColour(PaletteKey key, const QColor& colour)
{
    if (!colour.isValid())
        return;
    const QColor srgb = colour.toRgb();
    AnimPalette palette = settings_.palette;
    palette.shimmer = false;
    triple(palette, key) = {srgb.redF(), srgb.greenF(), srgb.blueF()};
    settings_.palette = palette;
}

void AnimationTab::refresh()
{
    for (auto* group : {&tiles_, &presets_, &wells_})
        for (QWidget* w : *group)
            w->update();
    for (QWidget* tile : tiles_)
        for (QWidget* child : tile->findChildren<QWidget*>())
            child->update();
}

} // namespace kestran
