// Feeds arbitrary model files to the loader: the bytes up to the first NUL are "sface.json", the
// rest is "sface.bin". A model that loads must run on an image and give none or a unit vector.
#include "facenet/sface.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace kestran;

namespace {

const std::filesystem::path& modelDir()
{
    static const std::filesystem::path dir = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "sface-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        return std::filesystem::path(pattern);
    }();
    return dir;
}

void writeFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto* split = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    const std::size_t metaSize = split ? static_cast<std::size_t>(split - data) : size;
    const std::size_t binStart = split ? metaSize + 1 : size;
    const auto& dir = modelDir();
    writeFile(dir / "sface.json", data, metaSize);
    writeFile(dir / "sface.bin", data + binStart, size - binStart);

    int lines = 0;
    auto sface = SFace::load(dir, [&](const std::string&) { ++lines; });
    if (lines > 1 || (sface && lines != 0))
        std::abort(); // a model is refused with exactly one line
    if (!sface)
        return 0;
    std::vector<float> image(SFace::kInputSize);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<float>((i * 7) % 256);
    const auto e = sface->embed(image);
    if (!e)
        return 0;
    if (e->size() != SFace::kEmbeddingSize)
        std::abort();
    const float sumOfSquares = SFace::cosine(*e, *e);
    if (!(std::fabs(sumOfSquares - 1.0f) < 1e-3f))
        std::abort();
    return 0;
}
