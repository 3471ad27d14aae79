#pragma once

#include <cstddef>
#include <memory>
#include <span>

namespace kestran {

class RegularFile;

// A whole file mapped read-only into memory, never copied.
class MappedFile {
public:
    // None when the file cannot be mapped.
    static std::unique_ptr<MappedFile> map(const RegularFile& file);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Gives back the memory of the whole pages within [offset, offset + size): they are read
    // from the file again if they are used again.
    void release(std::size_t offset, std::size_t size) const;

    std::span<const std::byte> bytes() const
    {
        return {static_cast<const std::byte*>(data_), size_};
    }

private:
    MappedFile(void* data, std::size_t size) : data_(data), size_(size) {}

    void* data_;
    std::size_t size_;
};

} // namespace kestran
