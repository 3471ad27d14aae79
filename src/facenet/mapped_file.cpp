#include "facenet/mapped_file.h"

#include "facenet/regular_file.h"

#include <algorithm>
#include <sys/mman.h>
#include <unistd.h>

namespace kestran {

std::unique_ptr<MappedFile> MappedFile::map(const RegularFile& file)
{
    const auto size = static_cast<std::size_t>(file.size());
    void* data = nullptr;
    if (size > 0) {
        // Populated at once: one pass of read-ahead is far cheaper than a fault per page later.
        // The caller has bounded the size by what the model needs.
        data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file.fd(), 0);
        if (data == MAP_FAILED)
            return nullptr;
    }
    return std::unique_ptr<MappedFile>(new MappedFile(data, size));
}

void MappedFile::release(std::size_t offset, std::size_t size) const
{
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t first = (offset + page - 1) / page * page;
    const std::size_t last = std::min(offset + size, size_) / page * page;
    if (data_ && first < last)
        ::madvise(static_cast<char*>(data_) + first, last - first, MADV_DONTNEED);
}

MappedFile::~MappedFile()
{
    if (data_)
        ::munmap(data_, size_);
}

} // namespace kestran
