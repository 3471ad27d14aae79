#include "platform/camera/camera_nodes.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace kestran {
namespace {

using Open = CameraNode::Open;

// What the camera's state is from the video nodes this user tried.
TEST(CameraNodes, StateTellsNoDeviceFromNoPermission)
{
    const struct {
        const char* name;
        std::vector<CameraNode> nodes;
        CameraState state;
    } cases[] = {
        {"no nodes", {}, CameraState::noDevice},
        {"only a metadata node", {{Open::opened, false}}, CameraState::noDevice},
        {"a node gone while looked at", {{Open::gone, false}}, CameraState::noDevice},
        {"a node closed to this user", {{Open::denied, false}}, CameraState::noPermission},
        {"metadata open, the camera closed",
         {{Open::opened, false}, {Open::denied, false}},
         CameraState::noPermission},
        {"a colour camera", {{Open::opened, true}}, CameraState::ready},
        {"a closed node beside an open camera",
         {{Open::denied, false}, {Open::opened, true}},
         CameraState::ready},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cameraState(c.nodes), c.state) << c.name;
}

// A dequeue that fails: EAGAIN waits, a few EIO in a row are retried, more or any other error is
// a lost camera; a frame in between starts the count again.
TEST(CameraNodes, DequeueErrorsRetryAFewEio)
{
    using V = DequeueErrors::Verdict;
    const struct {
        const char* name;
        std::vector<int> errors; // 0: a frame dequeued
        std::vector<V> verdicts; // of the errors, in order
    } cases[] = {
        {"no frame yet", {EAGAIN, EAGAIN}, {V::wait, V::wait}},
        {"one EIO", {EIO, 0, EAGAIN}, {V::retry, V::wait}},
        {"three EIO", {EIO, EIO, EIO}, {V::retry, V::retry, V::retry}},
        {"four EIO in a row", {EIO, EIO, EIO, EIO}, {V::retry, V::retry, V::retry, V::lost}},
        {"a frame between",
         {EIO, EIO, EIO, 0, EIO, EIO},
         {V::retry, V::retry, V::retry, V::retry, V::retry}},
        {"unplugged", {ENODEV}, {V::lost}},
        {"EAGAIN keeps the count",
         {EIO, EAGAIN, EIO, EIO, EIO},
         {V::retry, V::wait, V::retry, V::retry, V::lost}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DequeueErrors errors;
        std::vector<V> got;
        for (int e : c.errors) {
            if (e == 0)
                errors.succeeded();
            else
                got.push_back(errors.failed(e));
        }
        EXPECT_EQ(got, c.verdicts);
    }
}

} // namespace
} // namespace kestran
