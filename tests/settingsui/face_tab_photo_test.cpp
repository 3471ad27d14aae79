// An enrollment run in the face tab on camera frames made from a real photograph.
#include "settingsui/face_tab_fixture.h"
#include "support/photo_frames.h"

#include <QAbstractButton>
#include <QLineEdit>

namespace kestran {
namespace {

using Step = Enrollment::Step;

class FaceTabOnPhotos : public FaceTabFixture {
public:
    FaceTabOnPhotos() : FaceTabFixture(&photoEngine()) {}

    void showFrame(const QImage& image)
    {
        camera.push(frameOf(image));
        settle();
        pass(kFrameGap);
    }
};

TEST_F(FaceTabOnPhotos, EnrollmentOfThePhotographEndsInAnAppearanceTheTabLists)
{
    FaceTab tab(services);
    child<QLineEdit>(tab, "name")->setText("Астронавт");
    child<QAbstractButton>(tab, "register")->click();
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
    EXPECT_EQ(status(tab), "checkmark.circle.fill Зарегистрировано видов: 1");
    EXPECT_EQ(text(tab, "look").rfind("• Астронавт — снимков: 20, ", 0), 0u) << text(tab, "look");
    EXPECT_EQ(camera.subscribers(), 0u);
}

} // namespace
} // namespace kestran
