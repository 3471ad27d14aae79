#include "settingsui/segmented_picker.h"

#include "settingsui/focus_ring.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>

namespace kestran {

namespace {

// One segment: its title on the track, raised onto a plate while selected. It is no checkable
// button: every press chooses it, the selected one included, however it comes (a click, Space,
// Enter, an assistive tool's press action).
class Segment : public QAbstractButton {
public:
    explicit Segment(const QString& title)
    {
        setText(title);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        takeKeyboard(this);
    }

    bool selected() const { return selected_; }
    void setSelected(bool selected)
    {
        if (selected == selected_)
            return;
        selected_ = selected;
        update();
        if (QAccessible::isActive()) {
            QAccessible::State changed;
            changed.checked = true;
            QAccessibleStateChangeEvent told(this, changed);
            QAccessible::updateAccessibility(&told);
        }
    }

    QSize sizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(text()) + 24, fontMetrics().height() + 10};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (selected_) {
            p.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
            p.setBrush(palette().color(QPalette::Button));
            p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 5, 5);
        }
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine,
                   fontMetrics().elidedText(text(), Qt::ElideRight, width() - 8));
        drawFocusRing(p, *this, QRectF(rect()).adjusted(1, 1, -1, -1), 6);
    }
    // The picker is one stop of the Tab round, as a radio group is; the arrows move along it.
    void keyPressEvent(QKeyEvent* event) override
    {
        const int step = event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? 1 : 0;
        if (!step)
            return QAbstractButton::keyPressEvent(event);
        const auto segments = parentWidget()->findChildren<Segment*>(Qt::FindDirectChildrenOnly);
        const qsizetype next = segments.indexOf(this) + step;
        if (next >= 0 && next < segments.size())
            segments[next]->setFocus(Qt::TabFocusReason);
    }

private:
    bool selected_ = false;
};

// What assistive tools see of a segment: a radio button, checked while selected, that offers
// the press action.
class SegmentAccessible : public QAccessibleWidget {
public:
    explicit SegmentAccessible(Segment* segment)
        : QAccessibleWidget(segment, QAccessible::RadioButton)
    {}

    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Name ? segment()->text() : QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = segment()->selected();
        return state;
    }
    QStringList actionNames() const override
    {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override
    {
        if (action != pressAction())
            return QAccessibleWidget::doAction(action);
        if (segment()->isEnabled())
            segment()->click();
    }
    QStringList keyBindingsForAction(const QString& action) const override
    {
        return action == pressAction() ? QStringList{QStringLiteral("Space")}
                                       : QAccessibleWidget::keyBindingsForAction(action);
    }

private:
    Segment* segment() const { return static_cast<Segment*>(widget()); }
};

QAccessibleInterface* segmentAccessible(const QString&, QObject* object)
{
    auto* segment = dynamic_cast<Segment*>(object);
    return segment ? new SegmentAccessible(segment) : nullptr;
}

} // namespace

SegmentedPicker::SegmentedPicker(const std::vector<Choice>& choices,
                                 std::function<void(std::int64_t)> onPick, QWidget* parent)
    : QWidget(parent), choices_(choices), onPick_(std::move(onPick))
{
    static const bool described = (QAccessible::installFactory(segmentAccessible), true);
    (void)described;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (const Choice& choice : choices_) {
        auto* segment = new Segment(QString::fromStdString(choice.second));
        connect(segment, &QAbstractButton::clicked, this, [this, value = choice.first] {
            setValue(value);
            if (onPick_)
                onPick_(value);
        });
        segments_.push_back(segment);
        row->addWidget(segment);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SegmentedPicker::setValue(std::int64_t value)
{
    for (std::size_t i = 0; i < choices_.size(); ++i)
        static_cast<Segment*>(segments_[i])->setSelected(choices_[i].first == value);
}

std::optional<std::int64_t> SegmentedPicker::value() const
{
    for (std::size_t i = 0; i < choices_.size(); ++i)
        if (static_cast<Segment*>(segments_[i])->selected())
            return choices_[i].first;
    return std::nullopt;
}

QAbstractButton* SegmentedPicker::segment(std::int64_t value) const
{
    for (std::size_t i = 0; i < choices_.size(); ++i)
        if (choices_[i].first == value)
            return segments_[i];
    return nullptr;
}

void SegmentedPicker::paintEvent(QPaintEvent*)
{
    QColor track = palette().color(QPalette::WindowText);
    track.setAlphaF(0.09f);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(track);
    p.drawRoundedRect(QRectF(rect()), 7, 7);
}

} // namespace kestran
