#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>

namespace kestran {

// What a hostile home can put at the name of a file that KESTRAN reads, for tests that make sure
// none of it hangs, follows or exhausts anything.
class Planted {
public:
    enum class Kind {
        fifo,      // held open for writing by the test, so that opening it never waits
        device,    // a character device that reads as empty (needs root)
        link,      // a symbolic link to a file of the content
        folder,    // a folder
        oversized, // a regular file of the content, padded with newlines past the bound
        foreign,   // a regular file of the content that belongs to another user (needs root)
        hardLink,  // a second name of a file of the content, as of a key linked there
    };
    static constexpr std::initializer_list<Kind> kAll = {
        Kind::fifo,      Kind::device,  Kind::link,    Kind::folder,
        Kind::oversized, Kind::foreign, Kind::hardLink};

    // Plants `kind` at `path`; `content` is what a reader that takes it anyway would find.
    Planted(Kind kind, const std::string& path, const std::string& content, std::size_t bound);
    ~Planted();
    Planted(const Planted&) = delete;
    Planted& operator=(const Planted&) = delete;

    // False when this user could not plant it (only root makes devices or gives files away).
    explicit operator bool() const { return planted_; }
    const char* name() const;

    // Runs `read` on a thread of its own and waits for it a generous while (the read itself
    // takes moments). When it is still running then, the FIFO's end is closed, which ends a
    // read waiting on it, and the result is false: a reader that regressed to waiting fails its
    // test instead of holding the test run.
    bool endsInTime(const std::function<void()>& read);

private:
    Kind kind_;
    bool planted_ = false;
    int fifo_ = -1;
};

// A sparse regular file of `bytes` zero bytes, then `tail`.
void plantLargeFile(const std::string& path, std::size_t bytes, const std::string& tail = "");

} // namespace kestran
