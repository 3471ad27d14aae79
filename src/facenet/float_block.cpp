#include "facenet/float_block.h"

#include <cstdlib>
#include <new>
#include <sys/mman.h>
#include <utility>

namespace kestran {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

} // namespace

FloatBlock::FloatBlock(std::size_t count)
{
    if (count == 0)
        return;
    const std::size_t bytes = (count * sizeof(float) + kHugePage - 1) / kHugePage * kHugePage;
    data_ = static_cast<float*>(std::aligned_alloc(kHugePage, bytes));
    if (!data_)
        throw std::bad_alloc();
    // Only advice: without huge pages the block works the same, page by page.
    ::madvise(data_, bytes, MADV_HUGEPAGE);
}

FloatBlock::~FloatBlock()
{
    std::free(data_);
}

FloatBlock::FloatBlock(FloatBlock&& other) noexcept : data_(std::exchange(other.data_, nullptr)) {}

FloatBlock& FloatBlock::operator=(FloatBlock&& other) noexcept
{
    std::swap(data_, other.data_);
    return *this;
}

} // namespace kestran
