#pragma once

#include "platform/vision/dlib_detector.h"

// The two builds of dlib_detector.cpp, each in a namespace of its own; `model` is the landmark
// model file's content.
namespace kestran::dlibBaseline {
std::unique_ptr<DlibDetector> load(const std::string& model, double smallestWidth);
}
namespace kestran::dlibAvx2 {
std::unique_ptr<DlibDetector> load(const std::string& model, double smallestWidth);
}
