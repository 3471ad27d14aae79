#pragma once

#include <cstddef>

namespace kestran {

// Memory for `count` floats, unset, on transparent huge pages where the system grants them: a
// few page faults when it is first written instead of one per 4 KiB page, which is most of the
// cost of filling tens of megabytes (and far more under a hypervisor).
class FloatBlock {
public:
    FloatBlock() = default;
    explicit FloatBlock(std::size_t count);
    ~FloatBlock();
    FloatBlock(FloatBlock&& other) noexcept;
    FloatBlock& operator=(FloatBlock&& other) noexcept;
    FloatBlock(const FloatBlock&) = delete;
    FloatBlock& operator=(const FloatBlock&) = delete;

    float* data() const { return data_; }

private:
    float* data_ = nullptr;
};

} // namespace kestran
