#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

namespace kestran {

// The line under the HUD animation: white semibold text on a dark capsule with a soft shadow,
// fading with `opacity`. It sizes itself to its text, wrapping within `maxWidth`.
class MessageLine : public QWidget {
public:
    MessageLine(double maxWidth, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    double opacity() const { return opacity_; }
    void setOpacity(double opacity);
    // The capsule's own size; the widget is larger by the room of its shadow.
    QSizeF capsuleSize() const { return capsule_; }
    static constexpr double kShadowRoom = 8;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage render(double ratio) const;

    double maxWidth_;
    QString text_;
    QSizeF capsule_;
    double opacity_ = 0;
    QImage cache_;
};

} // namespace kestran
