#include "settingsui/log_tab.h"

#include "app/l10n.h"
#include "app/log.h"
#include "platform/desktop/desktop_actions.h"
#include "platform/loop/clock.h"
#include "platform/loop/main_queue.h"
#include "settingsui/log_export.h"
#include "settingsui/tab_text.h"
#include "settingsui/text_styles.h"
#include "settingsui/tinted_text.h"
#include "settingsui/warning_box.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSysInfo>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <span>

namespace kestran {

namespace {

constexpr double kCopiedFor = 1.5;

// A push button with a pull-down menu, wide enough that its arrow keeps clear of the caption:
// the style centres the caption beside the arrow's room and draws the arrow at its edge.
class MenuButton : public QPushButton {
public:
    static constexpr int kArrowGap = 12;
    QSize sizeHint() const override { return QPushButton::sizeHint() + QSize(kArrowGap, 0); }
};

} // namespace

LogTab::LogTab(const LogTabServices& s)
    : log_(s.log), main_(s.main), clock_(s.clock), files_(s.files), desktop_(s.desktop)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* top = new QHBoxLayout();
    top->addWidget(plainLabel(L("Журнал"), TextStyle::title2));
    top->addStretch(1);
    copyButton_ = new MenuButton();
    copyButton_->setAutoDefault(false);
    auto* menu = new QMenu(copyButton_);
    menu->addAction(QString::fromStdString(L("За последние 3 часа")), this, [this] { copy(3); });
    menu->addAction(QString::fromStdString(L("За сутки")), this, [this] { copy(24); });
    menu->addAction(QString::fromStdString(L("Весь журнал")), this, [this] { copy(std::nullopt); });
    copyButton_->setMenu(menu);
    top->addWidget(copyButton_);
    openButton_ = new QPushButton(QString::fromStdString(L("Открыть файл")));
    openButton_->setAutoDefault(false);
    connect(openButton_, &QPushButton::clicked, this, [this] { openFile(); });
    top->addWidget(openButton_);
    column->addLayout(top);
    openError_ = plainLabel("");
    openError_->setObjectName("openError");
    tintText(openError_, WarningBox::Level::weak);
    openError_->hide();
    column->addWidget(openError_);

    // Said on standard error too, where a desktop session shows it nowhere.
    otherName_ = new WarningBox(WarningBox::Level::medium,
                                L("Журнал не записывается в файл: у %@ есть второе имя (жёсткая "
                                  "ссылка). Удали лишнее имя, и запись продолжится.",
                                  log_.fileURL().value_or("")));
    otherName_->setVisible(log_.fileHasOtherName);
    column->addWidget(otherName_);

    list_ = new QPlainTextEdit();
    list_->setReadOnly(true);
    list_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    list_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    list_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    list_->setFrameShape(QFrame::NoFrame);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(fontFor(TextStyle::caption).pointSizeF());
    list_->setFont(mono);
    list_->setStyleSheet("QPlainTextEdit { border-radius: 8px; background: palette(base); }");
    column->addWidget(list_, 1);
    column->addWidget(captionLabel(L("Пароль и снимки лица в журнал не пишутся.")));

    follow_ = log_.lines.changed.connect([this](const std::vector<std::string>&) { showLines(); });
    followOtherName_ = log_.fileHasOtherName.changed.connect(
        [this](const bool& linked) { otherName_->setVisible(linked); });
    showCopied(false);
    showLines();
}

void LogTab::openFile()
{
    openError_->hide();
    const auto& path = log_.fileURL(); // none without a home folder
    if (!path)
        return;
    std::weak_ptr<int> alive = alive_;
    desktop_.openFile(*path, [this, alive, file = *path](bool opened) {
        if (!alive.lock() || opened)
            return;
        openError_->setText(QString::fromStdString(
            L("Файл журнала %@ не удалось открыть: нет программы, которая его покажет.", file)));
        openError_->show();
    });
}

LogTab::~LogTab() = default;

std::string LogTab::exportHeader()
{
    return std::string("KESTRAN Linux ") + KESTRAN_VERSION + ", " +
           QSysInfo::prettyProductName().toStdString();
}

void LogTab::showLines()
{
    const auto& lines = log_.lines.get();
    const std::size_t from = lines.size() > kShownLines ? lines.size() - kShownLines : 0;
    const std::span<const std::string> now(lines.data() + from, lines.size() - from);

    // The lines shown already are the head of the new ones: find how many the log added.
    std::size_t kept = std::min(shown_.size(), now.size());
    while (kept > 0 && !std::equal(now.begin(), now.begin() + std::ptrdiff_t(kept),
                                   shown_.end() - std::ptrdiff_t(kept)))
        --kept;
    const std::size_t dropped = shown_.size() - kept;

    // Only the oldest lines go and the new ones join at the end, so neither the owner's
    // selection nor the lines in view move.
    QTextDocument* doc = list_->document();
    QScrollBar* bar = list_->verticalScrollBar();
    const int top = bar->value();
    const int horizontal = list_->horizontalScrollBar()->value();
    const int anchor = list_->textCursor().anchor();
    const int position = list_->textCursor().position();
    int droppedRows = 0;
    int droppedChars = 0;
    QTextCursor edit(doc);
    edit.beginEditBlock();
    if (dropped > 0) {
        for (QTextBlock b = doc->firstBlock(); b.isValid() && b.blockNumber() < int(dropped);
             b = b.next())
            droppedRows += b.lineCount();
        if (dropped < shown_.size())
            edit.setPosition(doc->findBlockByNumber(int(dropped)).position(),
                             QTextCursor::KeepAnchor);
        else
            edit.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        droppedChars = edit.selectionEnd();
        edit.removeSelectedText();
    }
    edit.movePosition(QTextCursor::End);
    for (std::size_t i = kept; i < now.size(); ++i) {
        if (i > 0)
            edit.insertBlock();
        edit.insertText(QString::fromStdString(now[i]));
    }
    edit.endEditBlock();
    shown_.assign(now.begin(), now.end());

    if (anchor != position) {
        // A selection that reached the last line would otherwise take in the new ones.
        const auto moved = [&](int at) { return std::max(0, at - droppedChars); };
        QTextCursor again(doc);
        again.setPosition(moved(anchor));
        again.setPosition(moved(position), QTextCursor::KeepAnchor);
        list_->setTextCursor(again);
    }
    bar->setValue(std::max(0, top - droppedRows));
    list_->horizontalScrollBar()->setValue(horizontal);
}

void LogTab::copy(std::optional<int> hours)
{
    std::weak_ptr<int> alive = alive_;
    // Without a log file the export reads the lines kept in memory.
    files_.post([this, alive, path = log_.fileURL().value_or(""), memory = log_.lines.get(), hours,
                 now = clock_.wall(), header = exportHeader()] {
        const std::string text = LogExport::text(
            header, LogExport::keptLines(LogExport::source(path, memory), hours, now));
        // Back on the main thread; a tab that has gone in the meantime is left alone.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, alive, text] {
                if (!alive.expired())
                    finishCopy(text);
            },
            Qt::QueuedConnection);
    });
}

void LogTab::finishCopy(const std::string& text)
{
    desktop_.copyText(text);
    showCopied(true);
    std::weak_ptr<int> alive = alive_;
    main_.postAfter(kCopiedFor, [this, alive] {
        if (!alive.expired())
            showCopied(false);
    });
}

void LogTab::showCopied(bool copied)
{
    copyButton_->setText(QString::fromStdString(copied ? L("Скопировано") : L("Скопировать")));
}

} // namespace kestran
