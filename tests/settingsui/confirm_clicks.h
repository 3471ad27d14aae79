#pragma once

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <vector>

namespace kestran {

// Clicks as the window system hands them on: at the widget's centre in its window, so that a
// modal sheet blocks them and a widget that takes no mouse lets them fall through.
inline void windowClick(QWidget* w, bool twice = false)
{
    QWindow* window = w->window()->windowHandle();
    const QPoint at = w->mapTo(w->window(), w->rect().center());
    if (twice)
        QTest::mouseDClick(window, Qt::LeftButton, {}, at);
    else
        QTest::mouseClick(window, Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
}

// The questions before a deletion that show now.
inline std::vector<QMessageBox*> openQuestions(const QWidget& parent)
{
    std::vector<QMessageBox*> open;
    for (QMessageBox* box : parent.findChildren<QMessageBox*>("confirm"))
        if (box->isVisible())
            open.push_back(box);
    return open;
}

// Chooses the destructive (or the cancel) button of the one open question.
inline void answer(const QWidget& parent, bool destroy)
{
    const auto open = openQuestions(parent);
    ASSERT_EQ(open.size(), 1u);
    auto* button = open[0]->findChild<QAbstractButton*>(destroy ? "confirmButton" : "cancelButton");
    ASSERT_NE(button, nullptr);
    button->click();
    QCoreApplication::processEvents();
}

} // namespace kestran
