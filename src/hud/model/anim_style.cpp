#include "hud/model/anim_style.h"

#include "app/l10n.h"

namespace kestran {

AnimGlyph animGlyph = AnimGlyph::face;

namespace AnimStyles {

std::optional<AnimStyle> fromRaw(long long raw)
{
    if (raw < 1 || raw > 6)
        return std::nullopt;
    return AnimStyle(raw);
}

std::string title(AnimStyle s)
{
    switch (s) {
    case AnimStyle::hoops: return L("Обручи");
    case AnimStyle::orbits: return L("Орбиты");
    case AnimStyle::spinner: return L("Спиннер");
    case AnimStyle::pulse: return L("Пульс");
    case AnimStyle::galaxy: return L("Галактика");
    case AnimStyle::aurora: return L("Сияние");
    }
    return {};
}

std::string subtitle(AnimStyle s)
{
    switch (s) {
    case AnimStyle::hoops: return L("Два обруча вращаются по сфере, как Apple Pay (основной)");
    case AnimStyle::orbits: return L("Три орбиты с бегущими огоньками");
    case AnimStyle::spinner: return L("Четыре дуги смыкаются в круг, как Face ID на iPhone");
    case AnimStyle::pulse: return L("Светящиеся волны расходятся от лица, как сонар");
    case AnimStyle::galaxy: return L("Частицы кружат по спирали и слетаются в кольцо");
    case AnimStyle::aurora: return L("Переливающееся кольцо-сияние, как свечение Siri");
    }
    return {};
}

} // namespace AnimStyles
} // namespace kestran
