#include "settingsui/appearance_tab.h"

#include "app/app_settings.h"
#include "app/desktop_shortcut.h"
#include "app/l10n.h"
#include "app/theme.h"
#include "settingsui/card.h"
#include "settingsui/focus_ring.h"
#include "settingsui/look_qt.h"
#include "settingsui/segmented_picker.h"
#include "settingsui/settings_switch.h"
#include "settingsui/text_styles.h"
#include "settingsui/tinted_text.h"
#include "settingsui/warning_box.h"
#include "settingsui/wheel_guard.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kestran {

namespace {

// One arrow key moves one percent, as the label shows it; Page Up and Page Down ten.
constexpr int kSliderSteps = 100;

QLabel* orangeCaption(const std::string& text)
{
    QLabel* label = plainLabel(text, TextStyle::caption);
    tintText(label, WarningBox::Level::medium);
    return label;
}

// One accent preset: a filled circle, ringed while it is the chosen accent.
class AccentSwatch : public QAbstractButton {
public:
    AccentSwatch(std::optional<Rgb> colour, std::function<bool()> chosen)
        : colour_(colour), chosen_(std::move(chosen))
    {
        setFixedSize(36, 36);
        setCursor(Qt::PointingHandCursor);
        takeKeyboard(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Look look = lookAround(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = QRectF(rect()).center();
        p.setPen(Qt::NoPen);
        p.setBrush(colour_
                       ? QColor::fromRgbF(float(colour_->r), float(colour_->g), float(colour_->b))
                       : systemAccentColor());
        p.drawEllipse(centre, 11, 11);
        if (chosen_()) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(toQColor(look.text, look.darkBase), 2.5));
            p.drawEllipse(centre, 14, 14);
        }
        drawFocusRing(p, *this, QRectF(centre - QPointF(17, 17), QSizeF(34, 34)), 17);
    }

private:
    std::optional<Rgb> colour_;
    std::function<bool()> chosen_;
};

// The well of the custom accent colour; a click opens the colour dialog without opacity.
class ColourWell : public QAbstractButton {
public:
    explicit ColourWell(std::function<QColor()> colour) : colour_(std::move(colour))
    {
        setFixedSize(48, 28);
        setCursor(Qt::PointingHandCursor);
        takeKeyboard(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF well = QRectF(rect()).adjusted(2, 2, -2, -2);
        p.setPen(QPen(palette().color(QPalette::PlaceholderText), 1));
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

AppearanceTab::AppearanceTab(AppSettings& settings, DesktopShortcut& shortcut,
                             std::optional<bool> compositing)
    : settings_(settings), shortcut_(shortcut), shortcutOn_(shortcut.exists()),
      compositing_(compositing.value_or(WindowSystem::compositing()))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(plainLabel(L("Внешний вид"), TextStyle::title2));
    column->addWidget(themeCard());
    column->addWidget(transparencyCard());
    column->addWidget(textToneCard());
    column->addWidget(accentCard());
    column->addWidget(iconsCard());
    auto* resetButton = new QPushButton(QString::fromStdString(L("Сбросить внешний вид")));
    resetButton->setObjectName("reset");
    connect(resetButton, &QPushButton::clicked, this, [this] { reset(); });
    column->addWidget(resetButton, 0, Qt::AlignLeft);
    column->addStretch(1);

    for (Published<std::int64_t>* p :
         {&settings_.theme, &settings_.textTone, &settings_.accentIndex})
        subs_.emplace_back(p->changed.connect([this](const std::int64_t&) { refresh(); }));
    for (Published<bool>* p : {&settings_.showMenuBarIcon, &settings_.showInDock})
        subs_.emplace_back(p->changed.connect([this](const bool&) { refresh(); }));
    for (Published<double>* p : {&settings_.bgOpacity, &settings_.cardOpacity})
        subs_.emplace_back(p->changed.connect([this](const double&) { refresh(); }));
    subs_.emplace_back(
        settings_.accentRGB.changed.connect([this](const std::vector<double>&) { refresh(); }));
    if (!compositing) {
        compositor_ = std::make_unique<CompositorWatch>();
        subs_.emplace_back(compositor_->changed.connect([this] {
            compositing_ = WindowSystem::compositing();
            refresh();
        }));
    }
    refresh();
}

AppearanceTab::~AppearanceTab() = default;

QString AppearanceTab::percentText(double value)
{
    const auto percent = static_cast<long long>(std::round(clampedOpacity(value) * 100));
    return QString::number(percent) + "%";
}

QWidget* AppearanceTab::themeCard()
{
    auto* card = new Card(L("Тема"));
    std::vector<SegmentedPicker::Choice> choices;
    for (ThemeMode m : ThemeModes::allCases)
        choices.emplace_back(ThemeModes::id(m), ThemeModes::title(m));
    themePicker_ = new SegmentedPicker(choices, [this](std::int64_t v) { settings_.theme = v; });
    themePicker_->setObjectName("theme");
    card->body()->addWidget(themePicker_);
    card->body()->addWidget(captionLabel(
        L("«Авто» — как в системе: светлая или тёмная, как выбрано в настройках рабочего стола.")));
    return card;
}

QWidget* AppearanceTab::percentRow(const std::string& title, Published<double>& value,
                                   const QString& name)
{
    auto* row = new QWidget();
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel* label = plainLabel(title);
    label->setWordWrap(false);
    label->setFixedWidth(90);
    layout->addWidget(label);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(name);
    slider->setRange(0, kSliderSteps);
    slider->setSingleStep(1);
    slider->setPageStep(10);
    scrollPastControl(slider);
    connect(slider, &QSlider::valueChanged, this,
            [&value](int step) { value = double(step) / kSliderSteps; });
    layout->addWidget(slider, 1);
    auto* percent = new QLabel();
    percent->setObjectName(name + "Percent");
    percent->setTextFormat(Qt::PlainText);
    QFont digits = percent->font();
    digits.setStyleHint(QFont::Monospace); // digits of equal width
    digits.setFamily("DejaVu Sans Mono");
    percent->setFont(digits);
    percent->setFixedWidth(44);
    percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(percent);
    sliders_.push_back(slider);
    percents_.push_back(percent);
    sliderValues_.push_back(&value);
    return row;
}

QWidget* AppearanceTab::transparencyCard()
{
    auto* card = new Card(L("Прозрачность"));
    card->body()->addWidget(percentRow(L("Фон окна"), settings_.bgOpacity, "background"));
    card->body()->addWidget(percentRow(L("Плашки"), settings_.cardOpacity, "cards"));
    card->body()->addWidget(
        captionLabel(L("0% — сквозь окно слегка виден рабочий стол, 100% — сплошной цвет. Текст "
                       "читается при любом значении.")));
    // Without a compositor a see-through window shows black: the window stays opaque.
    needsCompositor_ = captionLabel(L("Для прозрачного фона окна нужен композитный менеджер "
                                      "рабочего стола; сейчас он не запущен."));
    needsCompositor_->setObjectName("needsCompositor");
    card->body()->addWidget(needsCompositor_);
    return card;
}

QWidget* AppearanceTab::textToneCard()
{
    auto* card = new Card(L("Цвет текста"));
    std::vector<SegmentedPicker::Choice> choices;
    for (TextTone t : TextTones::allCases)
        choices.emplace_back(TextTones::id(t), TextTones::title(t));
    tonePicker_ = new SegmentedPicker(choices, [this](std::int64_t v) { settings_.textTone = v; });
    tonePicker_->setObjectName("textTone");
    card->body()->addWidget(tonePicker_);
    toneCaption_ = captionLabel("");
    toneCaption_->setObjectName("textToneCaption");
    card->body()->addWidget(toneCaption_);
    return card;
}

QWidget* AppearanceTab::accentCard()
{
    auto* card = new Card(L("Акцент"));
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    const auto presets = accentPresets();
    for (std::size_t i = 0; i < presets.size(); ++i) {
        const auto index = std::int64_t(i);
        auto* swatch = new AccentSwatch(presets[i].second,
                                        [this, index] { return settings_.accentIndex == index; });
        swatch->setObjectName(QString("swatch%1").arg(i));
        swatch->setToolTip(QString::fromStdString(presets[i].first));
        connect(swatch, &QAbstractButton::clicked, this,
                [this, index] { settings_.accentIndex = index; });
        swatches_.push_back(swatch);
        row->addWidget(swatch);
    }
    auto* well = new ColourWell([this] { return customAccent(); });
    well->setObjectName("customAccent");
    well->setToolTip(QString::fromStdString(L("Свой цвет")));
    connect(well, &QAbstractButton::clicked, this,
            [this] { pickCustomAccent(QColorDialog::getColor(customAccent(), this)); });
    customWell_ = well;
    row->addWidget(well);
    row->addStretch(1);
    card->body()->addLayout(row);
    card->body()->addWidget(
        captionLabel(L("Цвет выделения в меню слева, переключателей, кнопок и ползунков. Анимация "
                       "на экране блокировки настраивается в разделе «Анимация».")));
    return card;
}

QWidget* AppearanceTab::iconsCard()
{
    auto* card = new Card(L("Значки и ярлык"));
    auto* menuIcon = new SettingsSwitch(L("Значок в трее"), settings_.showMenuBarIcon);
    menuIcon->setObjectName("menuBarIcon");
    card->body()->addWidget(menuIcon);
    auto* dock = new SettingsSwitch(L("Значок на панели задач"), settings_.showInDock);
    dock->setObjectName("dockIcon");
    card->body()->addWidget(dock);
    shortcutSwitch_ = new SettingsSwitch(L("Ярлык на рабочем столе"), shortcutOn_,
                                         [this](bool on) { toggleShortcut(on); });
    shortcutSwitch_->setObjectName("shortcut");
    card->body()->addWidget(shortcutSwitch_);
    shortcutErrorLabel_ = orangeCaption("");
    shortcutErrorLabel_->setObjectName("shortcutError");
    card->body()->addWidget(shortcutErrorLabel_);
    bothHiddenNote_ =
        orangeCaption(L("Оба значка скрыты — KESTRAN работает в фоне. Открыть настройки: ярлык на "
                        "рабочем столе или повторный запуск KESTRAN."));
    bothHiddenNote_->setObjectName("bothHidden");
    card->body()->addWidget(bothHiddenNote_);
    return card;
}

void AppearanceTab::toggleShortcut(bool on)
{
    if (on)
        shortcutError_ = shortcut_.create();
    else
        shortcut_.remove();
    refreshShortcut();
}

void AppearanceTab::refreshShortcut()
{
    shortcutOn_ = shortcut_.exists();
    shortcutSwitch_->setOn(shortcutOn_);
    shortcutErrorLabel_->setText(QString::fromStdString(shortcutError_.value_or("")));
    shortcutErrorLabel_->setVisible(shortcutError_.has_value());
}

QColor AppearanceTab::customAccent() const
{
    const std::vector<double>& rgb = settings_.accentRGB;
    if (rgb.size() == 3)
        return QColor::fromRgbF(float(rgb[0]), float(rgb[1]), float(rgb[2]));
    return systemAccentColor();
}

void AppearanceTab::pickCustomAccent(const QColor& colour)
{
    if (!colour.isValid())
        return;
    const QColor srgb = colour.toRgb();
    settings_.accentRGB = std::vector<double>{srgb.redF(), srgb.greenF(), srgb.blueF()};
    settings_.accentIndex = -1;
}

void AppearanceTab::reset()
{
    settings_.theme = 0;
    settings_.bgOpacity = AppSettings::defaultBg;
    settings_.cardOpacity = AppSettings::defaultCard;
    settings_.textTone = 0;
    settings_.accentIndex = 0;
    settings_.showMenuBarIcon = true;
    settings_.showInDock = true;
    if (!shortcut_.exists())
        shortcut_.create();
    refreshShortcut();
}

void AppearanceTab::showEvent(QShowEvent* event)
{
    refresh(); // the window's look is known once the tab sits in it
    QWidget::showEvent(event);
}

void AppearanceTab::refresh()
{
    themePicker_->setValue(settings_.theme);
    tonePicker_->setValue(settings_.textTone);
    for (std::size_t i = 0; i < sliders_.size(); ++i) {
        const double value = *sliderValues_[i];
        const QSignalBlocker quiet(sliders_[i]);
        sliders_[i]->setValue(int(std::lround(clampedOpacity(value) * kSliderSteps)));
        percents_[i]->setText(percentText(value));
    }
    sliders_.front()->setEnabled(compositing_);
    needsCompositor_->setVisible(!compositing_);
    const Look look = lookAround(this);
    const std::string caption =
        settings_.textTone == 0
            ? L("Авто: тёмный текст в светлой теме, белый — в тёмной.")
            : L("Плашки и фон сами становятся %@, чтобы текст всегда читался — при любой "
                "прозрачности.",
                look.darkBase ? L("тёмными") : L("светлыми"));
    toneCaption_->setText(QString::fromStdString(caption));
    for (QWidget* s : swatches_)
        s->update();
    customWell_->update();
    bothHiddenNote_->setVisible(!settings_.showMenuBarIcon && !settings_.showInDock);
    refreshShortcut();
}

} // namespace kestran
