#include "onnx_runtime.h"

#include <dlfcn.h>

#include <cstdint>

// The npm package's library comes without its header, so the few entries of its function table
// that the bench calls are named here by their place in it: the table of the C API only ever grows
// at its end, and version 1 of it has them all.
struct OnnxRuntime::Api {
    using Status = void*;
    static constexpr std::uint32_t kVersion = 1;
    static constexpr int kSlots = 79;
    void* slot[kSlots];

    template <typename F> F at(int index) const { return reinterpret_cast<F>(slot[index]); }
    const char* message(Status s) const { return at<const char* (*)(Status)>(2)(s); }
    Status createEnv(int level, const char* id, void** env) const
    {
        return at<Status (*)(int, const char*, void**)>(3)(level, id, env);
    }
    Status createSession(void* env, const char* path, void* options, void** session) const
    {
        return at<Status (*)(void*, const char*, void*, void**)>(7)(env, path, options, session);
    }
    Status run(void* session, const char* const* inNames, void* const* inputs,
               const char* const* outNames, void** outputs) const
    {
        return at<Status (*)(void*, void*, const char* const*, void* const*, std::size_t,
                             const char* const*, std::size_t, void**)>(9)(
            session, nullptr, inNames, inputs, 1, outNames, 1, outputs);
    }
    Status createSessionOptions(void** options) const
    {
        return at<Status (*)(void**)>(10)(options);
    }
    Status setIntraOpThreads(void* options, int n) const
    {
        return at<Status (*)(void*, int)>(24)(options, n);
    }
    Status setInterOpThreads(void* options, int n) const
    {
        return at<Status (*)(void*, int)>(25)(options, n);
    }
    Status inputName(void* session, void* allocator, char** name) const
    {
        return at<Status (*)(void*, std::size_t, void*, char**)>(36)(session, 0, allocator, name);
    }
    Status outputName(void* session, void* allocator, char** name) const
    {
        return at<Status (*)(void*, std::size_t, void*, char**)>(37)(session, 0, allocator, name);
    }
    Status tensorOf(void* memory, float* data, std::size_t count, const std::int64_t* shape,
                    std::size_t dims, void** value) const
    {
        constexpr int kFloat = 1;
        return at<Status (*)(void*, void*, std::size_t, const std::int64_t*, std::size_t, int,
                             void**)>(49)(memory, data, count * sizeof(float), shape, dims, kFloat,
                                          value);
    }
    Status cpuMemory(void** memory) const
    {
        constexpr int kArenaAllocator = 1, kDefaultMemory = 0;
        return at<Status (*)(int, int, void**)>(69)(kArenaAllocator, kDefaultMemory, memory);
    }
    Status defaultAllocator(void** allocator) const
    {
        return at<Status (*)(void**)>(78)(allocator);
    }
};

namespace {

struct ApiBase {
    const void* (*getApi)(std::uint32_t version);
    const char* (*versionString)();
};

} // namespace

std::unique_ptr<OnnxRuntime> OnnxRuntime::load(const std::string& library, const std::string& onnx,
                                               int side, std::size_t outputSize, int threads,
                                               std::string& why)
{
    // The library stays loaded to the end of the process, which its threads may outlive.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        why = dlerror();
        return nullptr;
    }
    const auto base = reinterpret_cast<const ApiBase* (*)()>(dlsym(handle, "OrtGetApiBase"));
    const ApiBase* b = base ? base() : nullptr;
    const auto* api = b ? static_cast<const Api*>(b->getApi(Api::kVersion)) : nullptr;
    if (!api) {
        why = "no C API in " + library;
        return nullptr;
    }
    std::unique_ptr<OnnxRuntime> ort(new OnnxRuntime);
    ort->api_ = api;
    ort->version_ = b->versionString();
    ort->input_.resize(std::size_t(3) * side * side);
    ort->output_.resize(outputSize);
    const std::int64_t inShape[] = {1, 3, side, side};
    const std::int64_t outShape[] = {1, static_cast<std::int64_t>(outputSize)};
    const auto failed = [&](Api::Status s) {
        if (s)
            why = api->message(s);
        return s != nullptr;
    };
    constexpr int kErrorsOnly = 3;
    void *env = nullptr, *options = nullptr, *allocator = nullptr, *memory = nullptr;
    char *in = nullptr, *out = nullptr;
    if (failed(api->createEnv(kErrorsOnly, "bench", &env)) ||
        failed(api->createSessionOptions(&options)) ||
        failed(api->setIntraOpThreads(options, threads)) ||
        failed(api->setInterOpThreads(options, 1)) ||
        failed(api->createSession(env, onnx.c_str(), options, &ort->session_)) ||
        failed(api->defaultAllocator(&allocator)) ||
        failed(api->inputName(ort->session_, allocator, &in)) ||
        failed(api->outputName(ort->session_, allocator, &out)) ||
        failed(api->cpuMemory(&memory)) ||
        failed(api->tensorOf(memory, ort->input_.data(), ort->input_.size(), inShape, 4,
                             &ort->inputValue_)) ||
        failed(api->tensorOf(memory, ort->output_.data(), outputSize, outShape, 2,
                             &ort->outputValue_)))
        return nullptr;
    ort->inputName_ = in;
    ort->outputName_ = out;
    return ort;
}

// The bench's engines live as long as their processes: what the session holds goes with them.
OnnxRuntime::~OnnxRuntime() = default;

bool OnnxRuntime::run()
{
    const char* inNames[] = {inputName_.c_str()};
    const char* outNames[] = {outputName_.c_str()};
    return !api_->run(session_, inNames, &inputValue_, outNames, &outputValue_);
}
