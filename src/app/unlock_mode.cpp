#include "app/unlock_mode.h"

#include "app/l10n.h"

namespace kestran::UnlockModes {

std::string rawValue(UnlockMode m)
{
    switch (m) {
    case UnlockMode::both: return "both";
    case UnlockMode::camera: return "camera";
    case UnlockMode::phone: return "phone";
    case UnlockMode::near: return "near";
    }
    return "both";
}

std::optional<UnlockMode> fromRaw(std::string_view raw)
{
    for (UnlockMode m : allCases)
        if (raw == rawValue(m))
            return m;
    return std::nullopt;
}

std::string title(UnlockMode m)
{
    switch (m) {
    case UnlockMode::both: return L("Камера компьютера и iPhone");
    case UnlockMode::camera: return L("Только камера компьютера");
    case UnlockMode::phone: return L("Только iPhone (Face ID)");
    case UnlockMode::near: return L("Только смартфон рядом (без проверки)");
    }
    return {};
}

bool usesCamera(UnlockMode m) { return m == UnlockMode::both || m == UnlockMode::camera; }
bool usesPhone(UnlockMode m) { return m == UnlockMode::both || m == UnlockMode::phone; }

} // namespace kestran::UnlockModes
