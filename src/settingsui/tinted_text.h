#pragma once

#include "settingsui/text_styles.h"

#include <QColor>
#include <QWidget>

#include <string>

class QLabel;

namespace kestran {

// Text (and symbols) in a colour of their own, or in the dimmed secondary colour of captions.
void tintText(QWidget* widget, const QColor& colour);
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
