#pragma once

#include "settingsui/text_styles.h"
#include "settingsui/warning_box.h"

#include <QColor>
#include <QWidget>

#include <string>

class QLabel;

namespace kestran {

// Text (and symbols) in a status colour, in its shade for the base the widget is drawn on
// (WarningBox::textColour); it follows the widget's palette, so that a theme switch or a move
// into the window changes the shade. A button takes it as its text colour.
void tintText(QWidget* widget, WarningBox::Level level);
// Text (and symbols) in the dimmed secondary colour of captions; ends a status tint.
void dimText(QWidget* widget);

// A symbol beside a wrapping plain text, both in the widget's text colour.
class SymbolLine : public QWidget {
public:
    SymbolLine(const std::string& symbol, const std::string& text,
               TextStyle style = TextStyle::body, QWidget* parent = nullptr);

    void set(const std::string& symbol, const std::string& text);
    const std::string& symbol() const { return symbol_; }
    QLabel* label() const { return label_; }

private:
    std::string symbol_;
    QWidget* icon_;
    QLabel* label_;
};

} // namespace kestran
