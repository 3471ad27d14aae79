#pragma once

#include <QWidget>

#include <string>

namespace kestran {

// A notice row: the level's symbol in its colour beside a wrapping text, on a faint tint of
// that colour.
class WarningBox : public QWidget {
public:
    enum class Level { weak, medium, strong };

    // `text` is already localised; it is shown as plain text.
    WarningBox(Level level, const std::string& text, QWidget* parent = nullptr);

    Level level() const { return level_; }
    static QColor colour(Level level);
    static std::string symbol(Level level);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Level level_;
};

} // namespace kestran
