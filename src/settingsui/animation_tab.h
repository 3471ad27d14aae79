#pragma once

#include "base/signal.h"
#include "hud/model/anim_palette.h"
#include "hud/model/anim_style.h"

#include <QWidget>

#include <vector>

namespace kestran {

class AppSettings;
class ResultPlayer;
class SettingsSwitch;

// The "Анимация" section: the result animation on or off, one of the six styles picked from a
// grid of still previews that can each be played, and the animation colours.
class AnimationTab : public QWidget {
public:
    // The colour triples of a palette that the pickers set.
    enum class PaletteKey { scan, success, fail };

    AnimationTab(AppSettings& settings, ResultPlayer& player);
    ~AnimationTab() override;

    // The styles in the order of the grid, row by row.
    static std::vector<AnimStyle> gridOrder();

    // A colour picked for one triple of the palette; an invalid colour (a cancelled dialog)
    // changes nothing.
    void pickColour(PaletteKey key, const QColor& colour);
    // The colour a picker shows: the stored triple, fully opaque.
    QColor colour(PaletteKey key) const;

    // Whether a style's tile or a preset's button shows as chosen now.
    bool tileSelected(AnimStyle style) const;
    bool presetTinted(std::size_t index) const;

private:
    QWidget* styleGrid();
    QWidget* coloursCard();
    void refresh();

    AppSettings& settings_;
    ResultPlayer& player_;
    std::vector<QWidget*> tiles_;
    std::vector<QWidget*> presets_;
    std::vector<QWidget*> wells_;
    std::vector<ScopedConnection> subs_;
};

} // namespace kestran
