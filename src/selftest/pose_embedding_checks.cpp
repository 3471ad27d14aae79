#include "selftest/pose_embedding_checks.h"

#include "app/l10n.h"
#include "facenet/face_align.h"
#include "facenet/face_models.h"
#include "facenet/head_pose.h"
#include "facenet/sface.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace kestran {
namespace {

std::string format(const char* pattern, ...)
{
    va_list args;
    va_start(args, pattern);
    char text[256];
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

// Prints one marked line per check and counts the failures.
struct Checks {
    std::ostream& out;
    int failures = 0;

    void check(bool passed, const std::string& text)
    {
        out << (passed ? "  ✅ " : "  ❌ ") << text << "\n";
        if (!passed)
            ++failures;
    }
};

struct ModelPoint {
    double x, y, z;
};

// Left eye, right eye, nose tip, mouth corners, in model units (y up, z towards the viewer).
constexpr std::array<ModelPoint, 5> faceModel{
    {{-32, 0, 0}, {32, 0, 0}, {0, -40, 22}, {-25, -68, 8}, {25, -68, 8}}};

std::vector<Point> project(double yawDegrees, double pitchDegrees)
{
    const double yaw = yawDegrees * std::numbers::pi / 180,
                 pitch = pitchDegrees * std::numbers::pi / 180;
    std::vector<Point> points;
    for (const auto& p : faceModel) {
        const double x1 = p.x * std::cos(yaw) + p.z * std::sin(yaw);
        const double z1 = p.z * std::cos(yaw) - p.x * std::sin(yaw);
        const double y2 = p.y * std::cos(pitch) + z1 * std::sin(pitch);
        points.push_back({300 + 2 * x1, 300 + 2 * y2});
    }
    return points;
}

HeadPose::Pose poseOf(const std::vector<Point>& points)
{
    return HeadPose::measure(points).value_or(HeadPose::Pose{NAN, NAN});
}

std::string expectation(bool expected)
{
    return expected ? L("засчитан") : L("не засчитан");
}

std::vector<Point> templateUpwards()
{
    std::vector<Point> k;
    for (const auto& p : FaceAlign::templatePoints)
        k.push_back({p.x, FaceAlign::kSide - p.y});
    return k;
}

// 112 × 112, the upper half pure red and the lower half pure blue.
std::vector<std::uint8_t> redOverBlue()
{
    std::vector<std::uint8_t> bgra(112 * 112 * 4);
    for (int row = 0; row < 112; ++row)
        for (int col = 0; col < 112; ++col) {
            auto* px = &bgra[(row * 112 + col) * 4];
            const bool red = row < 56;
            px[0] = red ? 0 : 255;
            px[1] = 0;
            px[2] = red ? 255 : 0;
            px[3] = 255;
        }
    return bgra;
}

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace

void poseSelfTest(std::ostream& out)
{
    using HeadPose::turned;
    Checks c{out};
    out << L("Поза головы (модель лица, повороты на известные углы):") << "\n";
    const auto straight = poseOf(project(0, 0));
    c.check(std::abs(straight.x) < 0.001, L("прямо: поворот %@", format("%.3f", straight.x)));
    const double thrX = HeadPose::minX, thrY = HeadPose::minY;
    auto shift = [&](double yaw, double pitch) {
        const auto p = poseOf(project(yaw, pitch));
        return HeadPose::Pose{p.x - straight.x, p.y - straight.y};
    };
    for (auto [angle, expected] :
         {std::pair{8.0, false}, {12.0, false}, {22.0, true}, {30.0, true}}) {
        const auto l = shift(angle, 0);
        c.check(turned(EnrollDir::left, l.x, l.y, thrX, thrY) == expected,
                L("поворот влево %@° (x %@) → %@", format("%2.0f", angle), format("%+.3f", l.x),
                  expectation(expected)));
        const auto r = shift(-angle, 0);
        c.check(turned(EnrollDir::right, r.x, r.y, thrX, thrY) == expected,
                L("поворот вправо %@° → %@", format("%2.0f", angle), expectation(expected)));
    }
    for (auto [angle, expected] :
         {std::pair{3.0, false}, {5.0, false}, {16.0, true}, {25.0, true}}) {
        const auto u = shift(0, angle);
        c.check(turned(EnrollDir::up, u.x, u.y, thrX, thrY) == expected,
                L("подбородок вверх %@° (y %@) → %@", format("%2.0f", angle), format("%+.3f", u.y),
                  expectation(expected)));
        const auto d = shift(0, -angle);
        c.check(turned(EnrollDir::down, d.x, d.y, thrX, thrY) == expected,
                L("подбородок вниз %@° → %@", format("%2.0f", angle), expectation(expected)));
    }
    const auto sideways = shift(30, 0);
    c.check(!turned(EnrollDir::up, sideways.x, sideways.y, thrX, thrY) &&
                !turned(EnrollDir::down, sideways.x, sideways.y, thrX, thrY),
            L("поворот 30° не путается с наклоном"));
    const auto tilted = shift(0, 25);
    c.check(!turned(EnrollDir::left, tilted.x, tilted.y, thrX, thrY) &&
                !turned(EnrollDir::right, tilted.x, tilted.y, thrX, thrY),
            L("наклон 25° не путается с поворотом"));
    const auto right = shift(-25, 0);
    c.check(!turned(EnrollDir::left, right.x, right.y, thrX, thrY),
            L("поворот вправо не засчитывается как влево"));
    auto rolled = project(0, 0);
    const double roll = 15 * std::numbers::pi / 180;
    for (auto& p : rolled)
        p = {300 + (p.x - 300) * std::cos(roll) - (p.y - 300) * std::sin(roll),
             300 + (p.x - 300) * std::sin(roll) + (p.y - 300) * std::cos(roll)};
    const auto r = poseOf(rolled);
    c.check(std::abs(r.x - straight.x) < 0.01 && std::abs(r.y - straight.y) < 0.01,
            L("крен 15° не считается поворотом или наклоном"));
    if (c.failures == 0)
        out << L("Поза: все проверки прошли") << "\n";
    else
        out << L("Поза: ПРОВАЛЕНО %@", c.failures) << "\n";
}

void poseSelfTest()
{
    poseSelfTest(std::cout);
}

void sfaceSelfTest(std::ostream& out, SFace* model, const std::optional<std::filesystem::path>& dir,
                   const std::optional<std::string>& refusal)
{
    Checks c{out};
    out << "SFace:\n";
    const auto k = templateUpwards();
    const auto id = FaceAlign::similarity(k, k);
    c.check(id && std::abs(id->a - 1) < 1e-6 && std::abs(id->b) < 1e-6 && std::abs(id->tx) < 1e-4 &&
                std::abs(id->ty) < 1e-4,
            L("подобие: точки в себя → тождество"));

    // Shifted by (40, −12), scaled by 2.5, turned by 0.3 rad counter-clockwise about the origin.
    std::vector<Point> moved;
    for (const auto& p : k) {
        const double x = (p.x + 40) * 2.5, y = (p.y - 12) * 2.5;
        moved.push_back(
            {x * std::cos(0.3) - y * std::sin(0.3), x * std::sin(0.3) + y * std::cos(0.3)});
    }
    double error = 99;
    if (const auto back = FaceAlign::similarity(moved, k)) {
        error = 0;
        for (std::size_t i = 0; i < k.size(); ++i) {
            const auto q = back->apply(moved[i]);
            error = std::max(error, std::hypot(q.x - k[i].x, q.y - k[i].y));
        }
    }
    c.check(error < 0.001,
            L("подобие: поворот+масштаб+сдвиг восстановлен (ошибка %@ px)", format("%.5f", error)));

    const auto picture = redOverBlue();
    const auto v = FaceAlign::alignedCHW({112, 112, 112 * 4, picture.data()}, k);
    if (!v) {
        c.check(false, L("выравнивание: картинка не получена"));
    } else {
        const auto& a = *v;
        c.check(a[0] > 200 && a[25088] < 50,
                L("выравнивание: верх картинки остаётся сверху (R=%@)", static_cast<long>(a[0])));
        c.check(a[12432] < 50 && a[37520] > 200, L("выравнивание: низ остаётся снизу"));
    }

    if (!model) {
        c.check(false, refusal ? *refusal : L("модель SFace не найдена в программе"));
        return;
    }
    c.check(true, L("модель загружена из %@", dir ? dir->string() : std::string("?")));

    std::vector<float> input(SFace::kInputSize);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<float>((37 * i) % 256);
    auto start = std::chrono::steady_clock::now();
    const auto e1 = model->embed(input);
    const double firstMs = millisecondsSince(start);
    c.check(e1 && e1->size() == 128, L("выход: число значений %@", e1 ? e1->size() : 0));
    bool finite = e1.has_value();
    if (e1)
        for (float x : *e1)
            finite = finite && std::isfinite(x);
    c.check(finite, L("все числа конечные"));
    start = std::chrono::steady_clock::now();
    const auto e2 = model->embed(input);
    const double secondMs = millisecondsSince(start);
    c.check(e1 && e2 && SFace::cosine(*e1, *e2) > 0.9999f, L("повторный прогон даёт то же самое"));
    out << "  "
        << L("⏱ один прогон: %@ мс (первый, с загрузкой весов: %@ мс)", format("%.0f", secondMs),
             format("%.0f", firstMs))
        << "\n";

    if (e1) {
        std::vector<float> brighter(input.size()), unrelated(input.size());
        std::mt19937 random{std::random_device{}()};
        std::uniform_int_distribution<int> byte(0, 255);
        for (std::size_t i = 0; i < input.size(); ++i) {
            brighter[i] = std::min(0.9f * input[i] + 12.0f, 255.0f);
            unrelated[i] = static_cast<float>(byte(random));
        }
        const auto eb = model->embed(brighter);
        const auto er = model->embed(unrelated);
        if (eb && er) {
            const float same = SFace::cosine(*e1, *eb), other = SFace::cosine(*e1, *er);
            out << "  "
                << L("сходство: та же картинка при другом свете %@, совсем другая картинка %@",
                     format("%.2f", same), format("%.2f", other))
                << "\n";
            c.check(same > other, L("та же картинка ближе, чем другая"));
        }
    }
    if (c.failures == 0)
        out << L("SFace: все проверки прошли") << "\n";
    else
        out << L("SFace: ПРОВАЛЕНО %@", c.failures) << "\n";
}

void sfaceSelfTest(FaceModels& models)
{
    const auto dir = SFace::modelDir();
    SFace* model = models.embedding();
    sfaceSelfTest(std::cout, model, dir, !model && dir ? sfaceRefusal(*dir) : std::nullopt);
}

std::optional<std::string> sfaceRefusal(const std::filesystem::path& dir)
{
    // Loaded once more only to hear the one line it logs.
    std::optional<std::string> why;
    SFace::load(dir, [&why](const std::string& line) { why = line; });
    return why;
}

} // namespace kestran
