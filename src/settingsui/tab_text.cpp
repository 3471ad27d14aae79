#include "settingsui/tab_text.h"

#include "settingsui/text_styles.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kestran {

QVBoxLayout* tabColumn(QWidget* tab, const std::string& title, int spacing)
{
    auto* column = new QVBoxLayout(tab);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    column->addWidget(plainLabel(title, TextStyle::title2));
    return column;
}

} // namespace kestran
