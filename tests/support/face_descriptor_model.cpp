#include "support/face_descriptor_model.h"

#include <cstdlib>
#include <memory>

namespace kestran {

FaceDescriptor* installedDescriptor(std::string* why)
{
    static std::string reason;
    static const std::unique_ptr<FaceDescriptor> model = [] {
        const auto dir = FaceDescriptor::modelDir();
        if (!dir) {
            reason = "no resources/descriptor/descriptor.json";
            return std::unique_ptr<FaceDescriptor>();
        }
        auto loaded = FaceDescriptor::load(*dir, [](const std::string& line) { reason = line; });
        if (!loaded && reason.empty())
            reason = "no model files in " + dir->string();
        return loaded;
    }();
    if (why)
        *why = reason;
    return model.get();
}

bool descriptorAbsentOnPurpose()
{
    const char* v = std::getenv("KESTRAN_NO_FACE_DESCRIPTOR");
    return v && *v && std::string(v) != "0";
}

} // namespace kestran
