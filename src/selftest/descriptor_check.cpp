#include "selftest/descriptor_check.h"

#include "app/l10n.h"
#include "facenet/face_descriptor.h"
#include "facenet/face_models.h"

#include <iostream>

namespace kestran {

void descriptorSelfTest(std::ostream& out, bool loaded,
                        const std::optional<std::filesystem::path>& dir,
                        const std::optional<std::string>& refusal)
{
    out << L("Дескриптор лица:") << "\n";
    if (loaded)
        out << "  ✅ " << L("модель загружена из %@", dir ? dir->string() : std::string("?"))
            << "\n";
    else
        out << "  ❌ " << (refusal ? *refusal : FaceDescriptor::missingAdvice(std::nullopt)) << "\n";
}

void descriptorSelfTest(FaceModels& models)
{
    const auto dir = FaceDescriptor::modelDir();
    const bool loaded = models.descriptor() != nullptr;
    descriptorSelfTest(std::cout, loaded, dir,
                       !loaded && dir ? descriptorRefusal(*dir) : std::nullopt);
}

std::optional<std::string> descriptorRefusal(const std::filesystem::path& dir)
{
    // Loaded once more only to hear the one line it logs.
    std::optional<std::string> why;
    FaceDescriptor::load(dir, [&why](const std::string& line) { why = line; });
    return why;
}

} // namespace kestran
