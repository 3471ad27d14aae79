#pragma once

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kestran::test {

// A model pair written by hand: nodes, named tensors and the weight file behind them.
struct TinyNet {
    std::string stem = "sface"; // of the two file names
    std::string input = "image";
    std::string output;
    nlohmann::json nodes = nlohmann::json::array();
    nlohmann::json tensors = nlohmann::json::object();
    std::vector<float> weights;

    // Appends the values to the weight file and names them.
    std::string tensor(const std::string& name, std::vector<std::int64_t> dims,
                       const std::vector<float>& values)
    {
        tensors[name] = {{"dims", dims},
                         {"offset", static_cast<std::int64_t>(weights.size())},
                         {"count", static_cast<std::int64_t>(values.size())}};
        weights.insert(weights.end(), values.begin(), values.end());
        return name;
    }

    // Adds a node reading `from` (and the weights) into `to`, and makes `to` the output.
    void node(const std::string& op, const std::string& from, std::vector<std::string> weightNames,
              const std::string& to, nlohmann::json attrs = nlohmann::json::object())
    {
        std::vector<std::string> in{from};
        in.insert(in.end(), weightNames.begin(), weightNames.end());
        nodes.push_back({{"op", op}, {"in", in}, {"out", {to}}, {"attrs", attrs}});
        output = to;
    }

    nlohmann::json meta() const
    {
        return {{"input", input}, {"output", output}, {"nodes", nodes}, {"tensors", tensors}};
    }

    void write(const std::filesystem::path& dir) const { write(dir, meta().dump()); }

    void write(const std::filesystem::path& dir, const std::string& metaText) const
    {
        std::filesystem::create_directories(dir);
        std::ofstream(dir / (stem + ".json")) << metaText;
        const std::string bin(reinterpret_cast<const char*>(weights.data()),
                              weights.size() * sizeof(float));
        std::ofstream(dir / (stem + ".bin"), std::ios::binary) << bin;
        // The descriptor is loaded only with the record its converter writes.
        if (stem == "descriptor")
            std::ofstream(dir / "descriptor.sha256") << sha256(metaText) << "  descriptor.json\n"
                                                     << sha256(bin) << "  descriptor.bin\n";
    }

    static std::string sha256(const std::string& bytes)
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
        std::string hex;
        for (unsigned int i = 0; i < length; ++i) {
            hex += "0123456789abcdef"[digest[i] >> 4];
            hex += "0123456789abcdef"[digest[i] & 15];
        }
        return hex;
    }
};

// A folder below the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestran-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace kestran::test
