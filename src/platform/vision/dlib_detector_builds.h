#pragma once

#include "platform/vision/dlib_detector.h"

// The two builds of dlib_detector.cpp, each in a namespace of its own.
namespace kestran::dlibBaseline {
std::unique_ptr<DlibDetector> load(const std::string& predictorPath, double smallestWidth);
}
namespace kestran::dlibAvx2 {
std::unique_ptr<DlibDetector> load(const std::string& predictorPath, double smallestWidth);
}
