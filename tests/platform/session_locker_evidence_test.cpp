// When what the display showed around a lock request is a locker, and when it is not.
#include "platform/session/locker_evidence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestran;

namespace {

struct Step {
    enum Kind { request, withdraw, map, gone, grab, ungrab, look } kind;
    double at;
    LockerEvidence::Window window = 0;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    // The locker after the last step; 0 for none.
    LockerEvidence::Window locker;
    bool grabHeld = true;
};

// The request comes at 10 s; a locker's window is 7, another full-screen window 8.
const Case kCases[] = {
    {"i3lock: maps, then grabs",
     {{Step::request, 10}, {Step::map, 10.1, 7}, {Step::grab, 10.11}},
     7},
    {"slock: grabs, then maps",
     {{Step::request, 10}, {Step::grab, 10.1}, {Step::map, 10.12, 7}},
     7},
    {"a locker quicker than the request reached us",
     {{Step::map, 9.4, 7}, {Step::grab, 9.41}, {Step::request, 10}},
     7},
    {"a grab held since before the request, a new window",
     {{Step::grab, 3}, {Step::request, 10}, {Step::map, 10.1, 7}},
     0},
    {"a grab begun a little more than a moment before",
     {{Step::grab, 8.9}, {Step::request, 10}, {Step::map, 10.1, 7}},
     0},
    {"a full-screen window older than the request, a new grab",
     {{Step::map, 8.5, 7}, {Step::request, 10}, {Step::grab, 10.1}},
     0},
    {"a new grab without a window", {{Step::request, 10}, {Step::grab, 10.1}, {Step::look, 12}}, 0},
    {"a window and a grab without a request",
     {{Step::map, 10.1, 7}, {Step::grab, 10.11}, {Step::look, 11}},
     0},
    {"a locker after the wait", {{Step::request, 10}, {Step::map, 15.2, 7}, {Step::grab, 15.3}}, 0},
    {"a grab that has ended unseen",
     {{Step::request, 10}, {Step::map, 10.1, 7}, {Step::grab, 10.11}},
     0,
     false},
    {"the window unmapped before the grab",
     {{Step::request, 10}, {Step::map, 10.1, 7}, {Step::gone, 10.2, 7}, {Step::grab, 10.3}},
     0},
    {"the request withdrawn before the locker came",
     {{Step::request, 10}, {Step::withdraw, 10.05}, {Step::map, 10.1, 7}, {Step::grab, 10.11}},
     0},
    {"a second request keeps the first one's window open",
     {{Step::request, 10}, {Step::map, 10.1, 7}, {Step::request, 12}, {Step::grab, 12.1}},
     7},
    {"a second request after the first one's wait starts afresh",
     {{Step::request, 10}, {Step::map, 10.1, 7}, {Step::request, 16}, {Step::grab, 16.1}},
     0},
    {"the locker's window goes: the lock ends",
     {{Step::request, 10}, {Step::map, 10.1, 7}, {Step::grab, 10.11}, {Step::gone, 20, 7}},
     0},
    {"the grab ends: the lock ends",
     {{Step::request, 10}, {Step::map, 10.1, 7}, {Step::grab, 10.11}, {Step::ungrab, 20}},
     0},
    {"a grab right after the locker went is not handed the lock",
     {{Step::request, 10},
      {Step::map, 10.1, 7},
      {Step::grab, 10.11},
      {Step::ungrab, 12},
      {Step::gone, 12, 7},
      {Step::map, 12.01, 8},
      {Step::grab, 12.01}},
     0},
    {"a grab while the locker's window stays is not handed the lock",
     {{Step::request, 10},
      {Step::map, 10.1, 7},
      {Step::grab, 10.11},
      {Step::ungrab, 12},
      {Step::grab, 12.01}},
     0},
    {"a later lock request's locker is a lock again",
     {{Step::request, 10},
      {Step::map, 10.1, 7},
      {Step::grab, 10.11},
      {Step::gone, 12, 7},
      {Step::ungrab, 12},
      {Step::request, 30},
      {Step::map, 30.1, 8},
      {Step::grab, 30.2}},
     8},
    {"the lock outlasts the wait and the request's withdrawal",
     {{Step::request, 10},
      {Step::map, 10.1, 7},
      {Step::grab, 10.11},
      {Step::withdraw, 11},
      {Step::look, 600}},
     7},
    {"another full-screen window of the request takes over while the grab holds",
     {{Step::request, 10},
      {Step::map, 10.1, 7},
      {Step::map, 10.2, 8},
      {Step::grab, 10.3},
      {Step::gone, 11, 8}},
     7},
};

TEST(LockerEvidence, ALockerIsANewFullScreenWindowAndANewGrabAroundARequest)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        LockerEvidence evidence;
        std::optional<LockerEvidence::Window> found;
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Step::request:
                evidence.requested(step.at);
                break;
            case Step::withdraw:
                evidence.withdrawn();
                break;
            case Step::map:
                evidence.windowMapped(step.window, step.at);
                break;
            case Step::gone:
                evidence.windowGone(step.window);
                break;
            case Step::grab:
                evidence.grabStarted(step.at);
                break;
            case Step::ungrab:
                evidence.grabEnded();
                break;
            case Step::look:
                break;
            }
            found = evidence.update(step.at, [&] { return c.grabHeld; });
        }
        EXPECT_EQ(found.value_or(0), c.locker);
        EXPECT_EQ(evidence.locker(), found);
    }
}

TEST(LockerEvidence, TheGrabIsAskedOnceWhenALockerIsTaken)
{
    LockerEvidence evidence;
    int asked = 0;
    auto held = [&] {
        ++asked;
        return true;
    };
    evidence.requested(10);
    evidence.windowMapped(7, 10.1);
    EXPECT_FALSE(evidence.update(10.1, held));
    EXPECT_EQ(asked, 0) << "no grab is asked of the display while only a window is there";
    evidence.grabStarted(10.2);
    EXPECT_EQ(evidence.update(10.2, held), 7u);
    EXPECT_EQ(evidence.update(11, held), 7u);
    EXPECT_EQ(asked, 1);
}

TEST(LockerEvidence, ManyWindowsKeepTheLockers)
{
    LockerEvidence evidence;
    evidence.requested(10);
    evidence.windowMapped(7, 10.1);
    evidence.grabStarted(10.1);
    ASSERT_EQ(evidence.update(10.1, [] { return true; }), 7u);
    for (LockerEvidence::Window w = 100; w < 100 + 3 * LockerEvidence::kMaxWindows; ++w)
        evidence.windowMapped(w, 11);
    EXPECT_EQ(evidence.update(12, [] { return true; }), 7u);
}

} // namespace
