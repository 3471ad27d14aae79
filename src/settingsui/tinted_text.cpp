#include "settingsui/tinted_text.h"

#include "settingsui/symbol_icon.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace kestran {

namespace {

// The symbol in the colour its line is drawn in at the moment of painting.
class SymbolIcon : public QWidget {
public:
    SymbolIcon(const std::string& name, int size) : name_(name) { setFixedSize(size, size); }
    void setName(const std::string& name)
    {
        name_ = name;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        drawSymbol(p, name_, QRectF(rect()), palette().color(foregroundRole()));
    }

private:
    std::string name_;
};

constexpr const char* kTintName = "statusTint";

// Keeps a widget's text in its level's shade for the base of the palette it inherits.
class StatusTint : public QObject {
public:
    StatusTint(QWidget* widget, WarningBox::Level level) : QObject(widget), level_(level)
    {
        setObjectName(kTintName);
        widget->installEventFilter(this);
    }

    void setLevel(WarningBox::Level level) { level_ = level; }

    void apply(QWidget* widget) const
    {
        const bool dark = widget->palette().color(QPalette::Window).lightnessF() < 0.5;
        const QColor ink = WarningBox::textColour(level_, dark);
        const auto role =
            qobject_cast<QAbstractButton*>(widget) ? QPalette::ButtonText : QPalette::WindowText;
        if (widget->palette().color(role) == ink)
            return;
        QPalette p = widget->palette();
        p.setColor(role, ink);
        widget->setPalette(p);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
            apply(static_cast<QWidget*>(watched));
        return false;
    }

private:
    WarningBox::Level level_;
};

StatusTint* tintOf(QWidget* widget)
{
    return widget->findChild<StatusTint*>(kTintName, Qt::FindDirectChildrenOnly);
}

} // namespace

void tintText(QWidget* widget, WarningBox::Level level)
{
    StatusTint* tint = tintOf(widget);
    if (tint)
        tint->setLevel(level);
    else
        tint = new StatusTint(widget, level);
    tint->apply(widget);
    widget->setForegroundRole(QPalette::WindowText);
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->setForegroundRole(QPalette::WindowText);
}

void dimText(QWidget* widget)
{
    delete tintOf(widget);
    widget->setPalette(QPalette());
    widget->setForegroundRole(QPalette::PlaceholderText);
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->setForegroundRole(QPalette::PlaceholderText);
}

SymbolLine::SymbolLine(const std::string& symbol, const std::string& text, TextStyle style,
                       QWidget* parent)
    : QWidget(parent), symbol_(symbol)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    label_ = plainLabel(text, style);
    const int size = label_->fontMetrics().height();
    icon_ = new SymbolIcon(symbol, size);
    row->addWidget(icon_, 0, Qt::AlignTop);
    row->addWidget(label_, 1);
}

void SymbolLine::set(const std::string& symbol, const std::string& text)
{
    symbol_ = symbol;
    static_cast<SymbolIcon*>(icon_)->setName(symbol);
    label_->setText(QString::fromStdString(text));
}

} // namespace kestran
