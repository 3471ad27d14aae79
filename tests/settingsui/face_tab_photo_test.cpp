// An enrollment run in the face tab on camera frames made from a real photograph.
#include "face/enrollment.h"
#include "face/face_fixture.h"
#include "face/face_scan.h"
#include "settingsui/face_tab.h"
#include "support/fake_lock_screen_display.h"
#include "support/photo_frames.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

namespace kestran {
namespace {

using Step = Enrollment::Step;

class FaceTabOnPhotos : public FaceFixture {
public:
    FaceScanContext scans{
        .main = loop,
        .queue = queue,
        .clock = loop,
        .log = log,
        .camera = camera,
        .analyzer = photoEngine(),
        .embeddingModelLoaded = [] { return false; },
        .randomBelow = [](std::size_t) { return std::size_t{0}; },
    };
    EnrollmentContext enrolls{loop, queue, loop, log, camera, photoEngine(), settings};
    FakeLockScreenDisplay panel;
    FaceTabServices services{
        .settings = settings,
        .main = loop,
        .log = log,
        .enrollment = enrolls,
        .scans = scans,
        .panel = panel,
        .requestCameraAccess = [](std::function<void(bool)> done) { done(true); },
        .preview = nullptr,
    };

    void showFrame(const QImage& image)
    {
        camera.push(frameOf(image));
        settle();
        pass(kFrameGap);
    }
    std::string text(QWidget& tab, const char* name)
    {
        return tab.findChild<QLabel*>(name)->text().toStdString();
    }
};

TEST_F(FaceTabOnPhotos, EnrollmentOfThePhotographEndsInAnAppearanceTheTabLists)
{
    FaceTab tab(services);
    tab.findChild<QLineEdit*>("name")->setText("Астронавт");
    tab.findChild<QAbstractButton*>("register")->click();
    settle();
    ASSERT_TRUE(tab.enrollment().running());

    const QImage astronaut = astronautFrame();
    for (int i = 0; i < 14 && tab.enrollment().step.get() == Step::center; ++i)
        showFrame(moved(astronaut, i % 4 * 0.7, i / 4 * 0.7));
    ASSERT_EQ(tab.enrollment().step.get(), Step::directions) << tab.enrollment().hint.get();
    for (EnrollDir d : allEnrollDirs) {
        const QImage turn = headTurn(astronaut, d);
        for (int i = 0; i < 10 && tab.enrollment().target.get() == d; ++i)
            showFrame(moved(turn, i % 3 * 0.7, i / 3 * 0.7));
    }
    ASSERT_EQ(tab.enrollment().step.get(), Step::done) << tab.enrollment().hint.get();
    EXPECT_TRUE(tab.showingDone());

    pass(FaceTab::kDoneSeconds + 0.1);
    EXPECT_FALSE(tab.showingDone());
    EXPECT_EQ(text(tab, "status"), "✓ Зарегистрировано видов: 1");
    EXPECT_EQ(text(tab, "appearances").rfind("• Астронавт — 20 снимков, ", 0), 0u)
        << text(tab, "appearances");
    EXPECT_EQ(camera.subscribers(), 0u);
}

} // namespace
} // namespace kestran
