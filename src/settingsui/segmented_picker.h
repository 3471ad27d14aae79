#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QAbstractButton;
class QButtonGroup;

namespace kestran {

// A row of joined segments of which at most one is selected; each carries a raw value.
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
    QButtonGroup* group_;
};

} // namespace kestran
