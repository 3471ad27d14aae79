#include "settingsui/tinted_text.h"

#include "settingsui/symbol_icon.h"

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

} // namespace

void tintText(QWidget* widget, const QColor& colour)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, colour);
    widget->setPalette(p);
    widget->setForegroundRole(QPalette::WindowText);
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->setForegroundRole(QPalette::WindowText);
}

void dimText(QWidget* widget)
{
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
