#pragma once

#include <QImage>
#include <QSize>

#include <string>

class QWidget;

namespace kestran {

// Writes the self-test's pictures into one folder at two pixels per point, printing one line
// per picture.
class RenderSaver {
public:
    explicit RenderSaver(std::string directory) : directory_(std::move(directory)) {}

    // Renders `view` centred in a frame of `points` on the window background; takes the view.
    void save(QWidget* view, const std::string& name, QSize points);
    // Renders `view` with a padding of 16 points on every side, as the tabs are shown.
    void savePadded(QWidget* view, const std::string& name, QSize points);
    // An image already drawn at two pixels per point.
    void save(const QImage& image, const std::string& name);

    static constexpr qreal kScale = 2;

private:
    std::string directory_;
};

} // namespace kestran
