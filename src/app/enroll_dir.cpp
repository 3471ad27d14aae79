#include "app/enroll_dir.h"

#include "app/l10n.h"

namespace kestran {

std::optional<EnrollDir> enrollDirFromRaw(int raw)
{
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<EnrollDir>(raw);
}

std::string title(EnrollDir d)
{
    switch (d) {
    case EnrollDir::up:
        return L("вверх");
    case EnrollDir::right:
        return L("вправо");
    case EnrollDir::down:
        return L("вниз");
    case EnrollDir::left:
        return L("влево");
    }
    return {};
}

std::string command(EnrollDir d)
{
    switch (d) {
    case EnrollDir::up:
        return L("Подними подбородок");
    case EnrollDir::right:
        return L("Поверни голову вправо");
    case EnrollDir::down:
        return L("Опусти подбородок");
    case EnrollDir::left:
        return L("Поверни голову влево");
    }
    return {};
}

std::string instruction(EnrollDir d)
{
    switch (d) {
    case EnrollDir::up:
        return L("Подними подбородок, будто смотришь на верхний край экрана");
    case EnrollDir::right:
        return L("Поверни голову вправо, будто смотришь на соседа справа");
    case EnrollDir::down:
        return L("Опусти подбородок, будто смотришь на клавиатуру");
    case EnrollDir::left:
        return L("Поверни голову влево, будто смотришь на соседа слева");
    }
    return {};
}

} // namespace kestran
