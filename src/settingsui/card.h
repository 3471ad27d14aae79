#pragma once

#include <QFrame>

#include <string>

class QVBoxLayout;

namespace kestran {

// A titled group of controls on a rounded card in the look's card colour.
class Card : public QFrame {
public:
    // `title` is already localised; it is shown as it stands.
    explicit Card(const std::string& title, QWidget* parent = nullptr);

    // Where the card's content goes, below the title.
    QVBoxLayout* body() const { return body_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* body_;
};

} // namespace kestran
