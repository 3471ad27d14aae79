#pragma once

// The frames held against reference pictures: the scan and both results of every style at two
// times each, at one and two device pixels per point, drawn as the status panel draws them.
// Each animation at one ratio is one picture, its frames side by side. At two pixels per point
// only the quarter of each frame from its top-left corner to its centre is kept, which holds a
// piece of everything (glyph, rings, glows, shadows) at a quarter of the size.

#include "hud/hud_content.h"
#include "hud/model/anim_palette.h"
#include "hud/model/anim_style.h"

#include <QImage>
#include <QPainter>

#include <string>
#include <vector>

namespace kestran::test {

struct ReferenceAnimation {
    std::string name;
    int style;
    bool success;
    bool scanning;
    std::vector<double> times;
};

inline std::vector<ReferenceAnimation> referenceAnimations()
{
    // The scan growing in and in full motion; a success in full motion and with its ring and
    // check; a failure changing colour and shaking.
    std::vector<ReferenceAnimation> all{{"scanning", 3, false, true, {0.1, 1.15}}};
    const std::pair<const char*, int> styles[] = {{"hoops", 3}, {"orbits", 1}, {"spinner", 2},
                                                  {"pulse", 4}, {"galaxy", 5}, {"aurora", 6}};
    for (const auto& [name, style] : styles) {
        all.push_back({std::string(name) + "-success", style, true, false, {0.45, 1.15}});
        all.push_back({std::string(name) + "-failure", style, false, false, {0.85, 1.15}});
    }
    return all;
}

inline constexpr double kReferenceRatios[] = {1, 2};

// The side in pixels of the part of each frame that is kept.
inline int referenceCell(double ratio)
{
    const int side = int(HUDContent::kViewSize * ratio);
    return ratio > 1 ? side / 2 : side;
}

inline std::string referenceFileName(const ReferenceAnimation& animation, double ratio)
{
    return animation.name + "@" + std::to_string(int(ratio)) + "x.png";
}

// One frame as the status panel's view paints it into its window's backing store: a
// transparent premultiplied image of 260 points at `ratio`, with an antialiased painter.
inline QImage panelFrame(const HUDContent& content, double ratio)
{
    const int side = int(HUDContent::kViewSize * ratio);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    content.draw(painter);
    return image;
}

// The animation's frames side by side, in the classic palette with the face glyph.
inline QImage referenceStrip(const ReferenceAnimation& animation, double ratio)
{
    const AnimPalette palette = animPalette;
    const AnimGlyph glyph = animGlyph;
    animPalette = AnimPalette::classic;
    animGlyph = AnimGlyph::face;
    const int cell = referenceCell(ratio);
    QImage strip(cell * int(animation.times.size()), cell, QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    {
        QPainter painter(&strip);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (size_t i = 0; i < animation.times.size(); ++i) {
            const HUDContent content{animation.times[i], animation.success, animation.style, false,
                                     animation.scanning};
            QImage frame = panelFrame(content, ratio);
            frame.setDevicePixelRatio(1);
            painter.drawImage(cell * int(i), 0, frame, 0, 0, cell, cell);
        }
    }
    animPalette = palette;
    animGlyph = glyph;
    return strip;
}

} // namespace kestran::test
