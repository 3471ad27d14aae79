#pragma once

#include "face/enrollment.h"
#include "face/face_fixture.h"
#include "face/face_scan.h"
#include "settingsui/face_tab.h"
#include "settingsui/tinted_text.h"
#include "support/fake_lock_screen_display.h"
#include "support/keychain_here.h"

#include <QLabel>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace kestran {

// The face tab's services on the face fixture's loop, queue, camera and keychain, whose
// in-memory store answers at once. Scans and enrollments analyse with `photoAnalyzer` when one is
// given, else with the fixture's fake.
class FaceTabFixture : public FaceFixture {
public:
    explicit FaceTabFixture(FaceAnalyzer* photoAnalyzer = nullptr)
        : scans{
              .main = loop,
              .queue = queue,
              .clock = loop,
              .log = log,
              .camera = camera,
              .analyzer = photoAnalyzer ? *photoAnalyzer : analyzer,
              .embeddingModelLoaded = [] { return true; },
              .randomBelow = [](std::size_t) { return std::size_t(rawValue(EnrollDir::right)); },
              .loadProfile = [] { return FaceProfile::loadQuiet(); },
          },
          enrolls{loop,    queue, loop, log, camera, photoAnalyzer ? *photoAnalyzer : analyzer,
                  settings}
    {
        keychainHere.emplace(keychain, atOnce);
    }

    template <class W> W* child(QWidget& tab, const char* name)
    {
        W* w = tab.findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    bool shown(QWidget& tab, const char* name) { return !child<QWidget>(tab, name)->isHidden(); }
    std::string text(QWidget& tab, const char* name)
    {
        return child<QLabel>(tab, name)->text().toStdString();
    }
    // The registration state: its symbol's name, a blank and its text.
    std::string status(QWidget& tab)
    {
        auto* line = dynamic_cast<SymbolLine*>(child<QWidget>(tab, "status"));
        EXPECT_NE(line, nullptr);
        return line ? line->symbol() + " " + line->label()->text().toStdString() : "";
    }

    FaceScanContext scans;
    EnrollmentContext enrolls;
    // Stateless, so that the keychain may outlive the fixture's members.
    static inline ImmediateExecutor atOnce;
    FakeLockScreenDisplay panel;
    std::vector<std::function<void(bool)>> accessAsks;
    FaceTabServices services{
        .settings = settings,
        .main = loop,
        .log = log,
        .enrollment = enrolls,
        .scans = scans,
        .panel = panel,
        .requestCameraAccess =
            [this](std::function<void(bool)> done) { accessAsks.push_back(done); },
        .preview = nullptr,
    };
};

} // namespace kestran
