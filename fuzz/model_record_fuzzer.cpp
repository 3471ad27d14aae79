// Feeds arbitrary records of a converted model pair to the check: the bytes are the record,
// beside two small fixed files. It must answer, never crash, read only a record that names both
// files, and say why whenever it refuses one or the files' bytes.
#include "facenet/model_record.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <variant>

using namespace kestran;

namespace {

const std::filesystem::path& modelDir()
{
    static const std::filesystem::path dir = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "record-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        const std::filesystem::path d(pattern);
        std::ofstream(d / "model.json") << "{}";
        std::ofstream(d / "model.bin") << "weights";
        return d;
    }();
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& dir = modelDir();
    {
        std::ofstream out(dir / "model.sha256", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out)
            std::abort();
    }
    const auto read = ModelRecord::read(dir, "model.sha256", {"model.json", "model.bin"});
    const auto* record = std::get_if<ModelRecord>(&read);
    if (!record) {
        if (std::get<std::string>(read).empty())
            std::abort(); // a refusal always says why
        return 0;
    }
    for (const auto& [name, bytes] :
         {std::pair<const char*, std::string>{"model.json", "{}"}, {"model.bin", "weights"}}) {
        const auto why = record->mismatch(name, bytes.data(), bytes.size());
        if (why && why->empty())
            std::abort();
    }
    return 0;
}
