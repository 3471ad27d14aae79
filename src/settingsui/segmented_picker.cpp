#include "settingsui/segmented_picker.h"

#include "settingsui/focus_ring.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QSignalBlocker>

namespace kestran {

namespace {

// One segment: its title on the track, raised onto a plate while selected.
class Segment : public QAbstractButton {
public:
    explicit Segment(const QString& title)
    {
        setText(title);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        takeKeyboard(this);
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
        if (isChecked()) {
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
};

} // namespace

SegmentedPicker::SegmentedPicker(const std::vector<Choice>& choices,
                                 std::function<void(std::int64_t)> onPick, QWidget* parent)
    : QWidget(parent), choices_(choices), group_(new QButtonGroup(this))
{
    // Not exclusive: a stored value of no segment must be able to show no selection.
    group_->setExclusive(false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (std::size_t i = 0; i < choices_.size(); ++i) {
        auto* segment = new Segment(QString::fromStdString(choices_[i].second));
        group_->addButton(segment, int(i));
        row->addWidget(segment);
    }
    connect(group_, &QButtonGroup::idClicked, this, [this, onPick = std::move(onPick)](int id) {
        const std::int64_t picked = choices_[std::size_t(id)].first;
        setValue(picked); // a click on the selected segment keeps it selected
        if (onPick)
            onPick(picked);
    });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SegmentedPicker::setValue(std::int64_t value)
{
    const QSignalBlocker quiet(group_);
    for (std::size_t i = 0; i < choices_.size(); ++i)
        group_->button(int(i))->setChecked(choices_[i].first == value);
    update();
}

std::optional<std::int64_t> SegmentedPicker::value() const
{
    for (std::size_t i = 0; i < choices_.size(); ++i)
        if (group_->button(int(i))->isChecked())
            return choices_[i].first;
    return std::nullopt;
}

QAbstractButton* SegmentedPicker::segment(std::int64_t value) const
{
    for (std::size_t i = 0; i < choices_.size(); ++i)
        if (choices_[i].first == value)
            return group_->button(int(i));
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
