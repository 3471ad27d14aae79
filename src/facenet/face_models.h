#pragma once

#include "facenet/face_descriptor.h"
#include "facenet/net_runtime.h"
#include "facenet/sface.h"
#include "facenet/shared_model.h"

#include <optional>
#include <string>

namespace kestran {

// The program's two face networks, each loaded from its folder at its first use and kept until
// this goes. A load takes a good part of a second: it belongs on the face queue (the preload),
// never on the main thread, which asks only whether a network is there.
class FaceModels {
public:
    // Each load's one line, when a model that is there does not load, goes to `log`.
    explicit FaceModels(NetRuntime::LogSink log);
    FaceModels(const FaceModels&) = delete;
    FaceModels& operator=(const FaceModels&) = delete;

    // The program's, as its owner made them.
    static FaceModels& shared();

    // The embedding runtime of SFace::modelDir(); null for the whole run when there is no model
    // or it did not load.
    SFace* embedding();
    // Whether there is the runtime, asked without loading it: once embedding() has loaded,
    // whether it did; before, whether its files are there.
    bool embeddingInstalled() const;

    // The descriptor network of FaceDescriptor::modelDir(), as embedding().
    FaceDescriptor* descriptor();
    // As embeddingInstalled(), with the converter's record among the files.
    bool descriptorInstalled() const;
    // None while descriptor() has not loaded; then whether it gave the network.
    std::optional<bool> descriptorLoaded() const;
    // Why descriptor() refused the model that is there, in one line (the reason its log line
    // gives); none before it loaded, when it loaded, and when there was no model.
    std::optional<std::string> refusal() const;

private:
    NetRuntime::LogSink log_;
    // Written by the descriptor's load before it is done.
    std::optional<std::string> refusal_;
    SharedModel<SFace> embedding_;
    SharedModel<FaceDescriptor> descriptor_;
};

} // namespace kestran
