#include "app/l10n.h"
#include "app/log.h"
#include "fake_desktop_actions.h"
#include "manual_loop.h"
#include "settingsui/log_tab.h"
#include "settingsui/text_styles.h"
#include "temp_dir.h"

#include <QCoreApplication>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

#include <unistd.h>

namespace kestran {
namespace {

class LogTabTest : public ::testing::Test {
protected:
    TempDir dir;
    ManualLoop loop;
    ManualExecutor logFiles;
    ManualExecutor exportFiles;
    FakeDesktopActions desktop;
    Log log{dir.file("KESTRAN.log"), loop, loop, logFiles};

    void SetUp() override { Lang::use("en"); }

    std::unique_ptr<LogTab> make()
    {
        return std::make_unique<LogTab>(LogTabServices{log, loop, loop, exportFiles, desktop});
    }
    // Lets the export read its file and hand its text back to the main thread.
    void finishExport()
    {
        exportFiles.runAll();
        QCoreApplication::processEvents();
    }
    std::string stamped(double secondsAgo, const std::string& text)
    {
        return Log::timeStamp(loop.wall() - secondsAgo) + "  " + text;
    }
};

TEST_F(LogTabTest, ExportsFromTheFileByAgeThroughTheMenu)
{
    const std::string recent = stamped(2 * 3600 + 59 * 60, "recent");
    const std::string old = stamped(3 * 3600 + 60, "old");
    const std::string future = stamped(-3600, "future");
    dir.write("KESTRAN.log", old + "\n" + recent + "\n\nunstamped\n" + future + "\n\n");
    auto tab = make();
    const QList<QAction*> items = tab->copyButton()->menu()->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), "In the last 3 hours");
    const std::string header = LogTab::exportHeader();

    items[0]->trigger();
    finishExport();
    ASSERT_EQ(desktop.copied.size(), 1u);
    EXPECT_EQ(desktop.copied[0], header + "\n\n" + recent + "\n" + future);

    items[1]->trigger();
    finishExport();
    EXPECT_EQ(desktop.copied[1], header + "\n\n" + old + "\n" + recent + "\n" + future);

    items[2]->trigger();
    finishExport();
    EXPECT_EQ(desktop.copied[2], header + "\n\n" + old + "\n" + recent + "\nunstamped\n" + future);
    EXPECT_EQ(header.rfind("KESTRAN Linux ", 0), 0u);
}

// A second name of the file (a hard link, say to a key) stops the writing; the tab says so for
// as long as it lasts.
TEST_F(LogTabTest, SaysWhileTheFileHasASecondNameAndIsNotWritten)
{
    auto tab = make();
    EXPECT_TRUE(tab->otherNameNotice()->isHidden());
    dir.write("id_ed25519", "key\n");
    ASSERT_EQ(::link(dir.file("id_ed25519").c_str(), dir.file("KESTRAN.log").c_str()), 0);
    testing::internal::CaptureStderr();
    for (const char* line : {"a", "b"}) {
        log.add(line);
        logFiles.runAll();
        loop.runUntilIdle();
        EXPECT_FALSE(tab->otherNameNotice()->isHidden()) << line;
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(dir.read("id_ed25519"), "key\n");
    std::string said;
    for (const QLabel* label : tab->otherNameNotice()->findChildren<QLabel*>())
        said += label->text().toStdString();
    EXPECT_EQ(said, "The log isn’t being written to its file: " + dir.file("KESTRAN.log") +
                        " has a second name (a hard link). Remove the extra name and writing "
                        "resumes.");

    ASSERT_EQ(::unlink(dir.file("id_ed25519").c_str()), 0);
    log.add("c");
    logFiles.runAll();
    loop.runUntilIdle();
    EXPECT_TRUE(tab->otherNameNotice()->isHidden());
}

TEST_F(LogTabTest, EmptyFileGivesTheHeaderAlone)
{
    dir.write("KESTRAN.log", "");
    auto tab = make();
    tab->copy(std::nullopt);
    finishExport();
    ASSERT_EQ(desktop.copied.size(), 1u);
    EXPECT_EQ(desktop.copied[0], LogTab::exportHeader() + "\n\n");
}

TEST_F(LogTabTest, MissingFileExportsTheLinesInMemory)
{
    for (int i = 0; i < 350; ++i)
        log.add("line " + std::to_string(i));
    loop.runUntilIdle(); // the file queue never ran: there is no file
    auto tab = make();
    tab->copy(24);
    finishExport();
    ASSERT_EQ(desktop.copied.size(), 1u);
    const std::string& text = desktop.copied[0];
    EXPECT_EQ(text.find("line 49\n"), std::string::npos);
    EXPECT_NE(text.find("  line 50\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("  line 349"));
}

TEST_F(LogTabTest, CaptionConfirmsTheCopyForOneAndAHalfSeconds)
{
    auto tab = make();
    EXPECT_EQ(tab->copyButton()->text(), "Copy");
    tab->copy(3);
    finishExport();
    EXPECT_EQ(tab->copyButton()->text(), "Copied");
    loop.advance(1.4);
    EXPECT_EQ(tab->copyButton()->text(), "Copied");
    loop.advance(0.1);
    EXPECT_EQ(tab->copyButton()->text(), "Copy");
}

TEST_F(LogTabTest, TabThatWentBeforeTheExportFinishedIsLeftAlone)
{
    auto tab = make();
    tab->copy(3);
    tab->copy(std::nullopt);
    finishExport();
    ASSERT_EQ(desktop.copied.size(), 2u);
    tab->copy(3);
    tab.reset();
    finishExport();
    loop.advance(2);
    EXPECT_EQ(desktop.copied.size(), 2u);
}

TEST_F(LogTabTest, ShowsTheLast200LinesAndOpensTheFile)
{
    auto tab = make();
    for (int i = 0; i < 250; ++i)
        log.add("entry " + std::to_string(i));
    loop.runUntilIdle();
    const QStringList shown = tab->list()->toPlainText().split('\n');
    ASSERT_EQ(shown.size(), 200);
    EXPECT_TRUE(shown.front().endsWith("  entry 50"));
    EXPECT_TRUE(shown.back().endsWith("  entry 249"));
    EXPECT_TRUE(tab->list()->isReadOnly());

    QTest::mouseClick(tab->openButton(), Qt::LeftButton);
    EXPECT_EQ(desktop.files, std::vector<std::string>{*log.fileURL()});
    EXPECT_TRUE(tab->openError()->isHidden());
}

// Where nothing can show the file, the tab says so under its buttons.
TEST_F(LogTabTest, AFileNothingCanShowIsSaid)
{
    auto tab = make();
    desktop.filesOpen = false;
    QTest::mouseClick(tab->openButton(), Qt::LeftButton);
    EXPECT_FALSE(tab->openError()->isHidden());
    EXPECT_EQ(tab->openError()->text().toStdString(),
              "The log file " + *log.fileURL() +
                  " could not be opened: no application is there to show it.");
    desktop.filesOpen = true;
    QTest::mouseClick(tab->openButton(), Qt::LeftButton);
    EXPECT_TRUE(tab->openError()->isHidden());
}

// A new line is added under the others: what the owner selected stays selected and the lines
// in view stay in view, also when the oldest line goes.
TEST_F(LogTabTest, NewLinesKeepTheSelectionAndWhatIsInView)
{
    for (int i = 0; i < 199; ++i)
        log.add("entry " + std::to_string(i));
    loop.runUntilIdle();
    auto tab = make();
    tab->resize(500, 300);
    tab->show();
    QPlainTextEdit* list = tab->list();
    QScrollBar* bar = list->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 50);
    QTextCursor pick(list->document()->findBlockByNumber(60));
    pick.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    list->setTextCursor(pick);
    bar->setValue(40);
    const QString topLine = list->cursorForPosition(QPoint(4, 4)).block().text();
    const QString picked = list->textCursor().selectedText();
    ASSERT_TRUE(picked.endsWith("entry 60"));

    for (const int lines : {1, 3}) { // the 200th line, then three that push the oldest out
        SCOPED_TRACE(lines);
        for (int i = 0; i < lines; ++i)
            log.add("more");
        loop.runUntilIdle();
        EXPECT_EQ(list->textCursor().selectedText().toStdString(), picked.toStdString());
        EXPECT_EQ(list->cursorForPosition(QPoint(4, 4)).block().text().toStdString(),
                  topLine.toStdString());
    }
    const QStringList shown = list->toPlainText().split('\n');
    ASSERT_EQ(shown.size(), LogTab::kShownLines);
    EXPECT_TRUE(shown.front().endsWith("  entry 3"));
    EXPECT_TRUE(shown.back().endsWith("  more"));
}

// The copy button's menu arrow stands clear of its caption.
TEST_F(LogTabTest, MenuArrowKeepsClearOfTheCaption)
{
    auto tab = make();
    for (const char* caption : {"Copy", "Скопировать"}) {
        QPushButton* button = tab->copyButton();
        button->setText(QString::fromUtf8(caption));
        button->resize(button->sizeHint());
        QImage image(button->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        button->render(&image);
        // Columns with ink between the frame's edges, from left to right, as runs.
        std::vector<std::pair<int, int>> runs;
        for (int x = 3; x < image.width() - 3; ++x) {
            bool ink = false;
            for (int y = 4; y < image.height() - 4 && !ink; ++y)
                ink = qGray(image.pixel(x, y)) < 160;
            if (!ink)
                continue;
            if (!runs.empty() && runs.back().second == x - 1)
                runs.back().second = x;
            else
                runs.emplace_back(x, x);
        }
        ASSERT_GE(runs.size(), 2u) << caption;
        const int gap = runs.back().first - runs[runs.size() - 2].second - 1;
        EXPECT_GE(gap, 6) << caption << ": the arrow is " << gap << " px from the caption";
    }
}

TEST_F(LogTabTest, LinesWrapInTheCaptionSizeOfAFixedFont)
{
    auto tab = make();
    EXPECT_EQ(tab->list()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_DOUBLE_EQ(tab->list()->font().pointSizeF(), fontFor(TextStyle::caption).pointSizeF());
    EXPECT_TRUE(QFontInfo(tab->list()->font()).fixedPitch());
}

} // namespace
} // namespace kestran
