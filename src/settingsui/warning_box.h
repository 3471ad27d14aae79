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
    // The level's colour, for symbols and tints.
    static QColor colour(Level level);
    // The level's colour as text is drawn in, on a light or a dark base: the same hue in the
    // shade that keeps 4.5:1 against every background the window has there (the cards and the
    // backdrop at any opacity over a white or a black window, the buttons).
    static QColor textColour(Level level, bool darkBase);
    static std::string symbol(Level level);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Level level_;
};

} // namespace kestran
