#pragma once

#include <functional>

namespace kestran {

// The threads of the face networks, from measurement: the part of a face frame that depends on
// the count (its networks' runs; the detection and the landmarks take one thread whatever it is)
// is timed on one thread and on every core the process may run on, and the faster count is kept.
struct ThreadChoice {
    std::function<void(int)> setThreads; // every network of the frame to this count
    std::function<void()> frame;         // the networks' runs of one face frame
    std::function<double()> seconds;     // a steady clock; the default when empty
};

// Sets and returns one thread or `cores`, whichever ran `frame` faster at its best of `tries`
// runs (after one run at each that fills the caches); one, untimed, for a single core.
int chooseThreads(const ThreadChoice& choice, int cores, int tries = 3);

} // namespace kestran
