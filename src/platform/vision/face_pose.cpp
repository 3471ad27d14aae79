#include "platform/vision/face_pose.h"

#include <array>
#include <cmath>

namespace kestran {
namespace {

using Vec3 = std::array<double, 3>;

// A generic face: x towards larger image x, y up, z towards the camera, in the units of a face
// whose outer eye corners are 450 apart; the nose tip, chin, outer eye corners and mouth corners.
// x and y follow the proportions of the 68-point model's average frontal face (eye corners 0.44
// of their distance above the nose tip, mouth corners 0.24 and the chin 0.57 of it below), so
// that a frontal face reads level; the depths are a generic head's.
constexpr std::array<Vec3, 6> kModel{{{0, 0, 0},
                                      {0, -257, -65},
                                      {-225, 200, -135},
                                      {225, 200, -135},
                                      {-143, -107, -125},
                                      {143, -107, -125}}};

double dot(const Vec3& a, const Vec3& b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

std::optional<Vec3> unit(const Vec3& v)
{
    const double n = std::sqrt(dot(v, v));
    if (!(n > 1e-12))
        return std::nullopt;
    return Vec3{v[0] / n, v[1] / n, v[2] / n};
}

std::optional<std::array<Vec3, 3>> inverse(const std::array<Vec3, 3>& m)
{
    const Vec3 c0 = cross(m[1], m[2]), c1 = cross(m[2], m[0]), c2 = cross(m[0], m[1]);
    const double det = dot(m[0], c0);
    if (!(std::fabs(det) > 1e-12))
        return std::nullopt;
    // The inverse's columns are the cross products over the determinant.
    std::array<Vec3, 3> inv;
    for (int r = 0; r < 3; ++r)
        inv[r] = {c0[r] / det, c1[r] / det, c2[r] / det};
    return inv;
}

bool has(const Vision::Region& r, std::size_t n)
{
    return r && r->size() >= n;
}

} // namespace

std::optional<FacePose> facePose(const Vision::Landmarks& l)
{
    if (!has(l.faceContour, 17) || !has(l.noseCrest, 4) || !has(l.leftEye, 6) ||
        !has(l.rightEye, 6) || !has(l.outerLips, 12))
        return std::nullopt;

    Vision::Point eyes[2];
    for (int e = 0; e < 2; ++e) {
        const auto& region = e == 0 ? *l.leftEye : *l.rightEye;
        for (const auto& p : region) {
            eyes[e].x += p.x / double(region.size());
            eyes[e].y += p.y / double(region.size());
        }
    }
    if (eyes[1].x < eyes[0].x)
        std::swap(eyes[0], eyes[1]);
    FacePose pose;
    pose.roll = std::atan2(eyes[1].y - eyes[0].y, eyes[1].x - eyes[0].x);

    const std::array<Vision::Point, 6> image{(*l.noseCrest)[3], (*l.faceContour)[8],
                                             (*l.leftEye)[0],   (*l.rightEye)[3],
                                             (*l.outerLips)[0], (*l.outerLips)[6]};
    Vision::Point mi;
    Vec3 mm{0, 0, 0};
    for (int i = 0; i < 6; ++i) {
        mi.x += image[i].x / 6;
        mi.y += image[i].y / 6;
        for (int k = 0; k < 3; ++k)
            mm[k] += kModel[i][k] / 6;
    }
    // The 2 × 3 projection M minimising |a − M b| over the centred points: M = A Bᵀ (B Bᵀ)⁻¹.
    std::array<Vec3, 3> bbt{};
    Vec3 abt[2] = {{0, 0, 0}, {0, 0, 0}};
    for (int i = 0; i < 6; ++i) {
        const Vec3 b{kModel[i][0] - mm[0], kModel[i][1] - mm[1], kModel[i][2] - mm[2]};
        const double a[2] = {image[i].x - mi.x, image[i].y - mi.y};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                bbt[r][c] += b[r] * b[c];
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c)
                abt[r][c] += a[r] * b[c];
    }
    const auto inv = inverse(bbt);
    if (!inv)
        return std::nullopt;
    Vec3 m[2];
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] =
                abt[r][0] * (*inv)[0][c] + abt[r][1] * (*inv)[1][c] + abt[r][2] * (*inv)[2][c];

    // The nearest rotation whose first two rows follow M's rows.
    const auto r1 = unit(m[0]);
    if (!r1)
        return std::nullopt;
    const double along = dot(m[1], *r1);
    const auto r2 =
        unit({m[1][0] - along * (*r1)[0], m[1][1] - along * (*r1)[1], m[1][2] - along * (*r1)[2]});
    if (!r2)
        return std::nullopt;
    const Vec3 r3 = cross(*r1, *r2);
    // Where the face's forward axis points in the camera's terms.
    const Vec3 forward{(*r1)[2], (*r2)[2], r3[2]};
    pose.yaw = std::atan2(forward[0], forward[2]);
    pose.pitch = std::atan2(forward[1], std::hypot(forward[0], forward[2]));
    return pose;
}

} // namespace kestran
