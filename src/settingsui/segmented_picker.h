#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QAbstractButton;

namespace kestran {

// A row of joined segments of which at most one is selected; each carries a raw value. A segment
// is chosen by a click, by Space or Enter once the arrows have reached it, or by an assistive
// tool's press action, as often as wanted.
class SegmentedPicker : public QWidget {
public:
    using Choice = std::pair<std::int64_t, std::string>; // raw value, localised title

    SegmentedPicker(const std::vector<Choice>& choices, std::function<void(std::int64_t)> onPick,
                    QWidget* parent = nullptr);

    // Selects the segment of `value`; a value of no segment selects none.
    void setValue(std::int64_t value);
    // The raw value of the selected segment, if any.
    std::optional<std::int64_t> value() const;
    QAbstractButton* segment(std::int64_t value) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<Choice> choices_;
    std::function<void(std::int64_t)> onPick_;
    std::vector<QAbstractButton*> segments_;
};

} // namespace kestran
