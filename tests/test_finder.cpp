// SPDX-License-Identifier: GPL-3.0-or-later
// Finding, run against the document and a stand-in for the window: what F3
// and Shift+F3 ask the window to show and select, and what the status line says.
#include "document/document.h"
#include "main_window/finder.h"
#include "main_window/status_line.h"
#include "test_support.h"
#include "tool_windows/find_window.h"
#include "tool_windows/finder_host.h"
#include "tool_windows/search_messages.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QWidget>

#include <memory>
#include <vector>

using namespace tolvane;

namespace {

// The window as finding sees it: one selection, blocks shown when asked.
class WindowStandIn : public FinderHost {
public:
    explicit WindowStandIn(Document &document) : m_document(document) {}

    QWidget *owner() const override { return m_owner.get(); }
    TextPosition SelectionPlace(bool end) const override
    {
        TextPosition place{m_document.whole() ? 0 : m_block, selection.line, selection.column};
        if (end)
            place.column += length;
        return place;
    }
    QString SelectedText() const override { return QString(static_cast<qsizetype>(length), 'x'); }
    bool ShowBlock(std::int64_t block) override
    {
        if (block > 0 && block != m_block) {
            blocksShown.push_back(block);
            m_block = block;
        }
        return true;
    }
    void SelectWhenShown(RichTextBox::Place at, std::int64_t selected,
                         std::function<void()> done) override
    {
        selection = at;
        length = selected;
        if (done)
            done();
    }
    void FinishLoading() override {}
    std::int64_t BlockOnView() const override { return m_document.whole() ? 0 : m_block; }
    void MarkText(std::vector<RichTextBox::Highlight>) override {}
    void MarkBlocks(const std::vector<std::int64_t> &) override {}
    void ClearBlockMarks() override {}
    QString ChooseSaveFile(const QString &) override { return {}; }
    void Warn(const QString &text, const QString &) override { warnings.push_back(text); }

    // Another file: nothing on view yet.
    void Reset()
    {
        selection = {0, 0};
        length = 0;
        blocksShown.clear();
        m_block = 1;
    }

    RichTextBox::Place selection{0, 0};
    std::int64_t length = 0;
    std::vector<std::int64_t> blocksShown;
    std::vector<QString> warnings;

private:
    Document &m_document;
    std::unique_ptr<QWidget> m_owner = std::make_unique<QWidget>();
    std::int64_t m_block = 1;
};

class FinderTest : public TempTest {
protected:
    void SetUp() override
    {
        TempTest::SetUp();
        document = std::make_unique<Document>(
            SplitEnvironment{dir(), [](const QString &) { return std::int64_t{1} << 40; }});
        host = std::make_unique<WindowStandIn>(*document);
        status = std::make_unique<StatusLine>(*document);
        finder = std::make_unique<Finder>(*document, *host, *status);
    }
    void TearDown() override
    {
        finder.reset();
        status.reset();
        host.reset();
        document->Close();
        document.reset();
        TempTest::TearDown();
    }

    void open(const QByteArray &bytes, int blockKB)
    {
        WriteFile(path(QStringLiteral("app.log")), bytes);
        ASSERT_TRUE(document->Open(path(QStringLiteral("app.log")), blockKB).ok());
        status->Opened();
        QDeadlineTimer deadline(10000);
        while (document->splitting() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::processEvents(); // the end of the split is told
    }
    // The line in the whole file (from 1) of a place.
    std::int64_t fileLine(const TextPosition &at) const
    {
        return at.line + 1 +
               (document->whole() ? 0 : document->index().Block(at.block).linesBefore);
    }
    // One step, as F3 (or Shift+F3) takes it; where its hit is selected.
    TextPosition step(bool next)
    {
        next ? finder->FindNext() : finder->FindPrevious();
        QDeadlineTimer deadline(10000);
        while (finder->searching() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::processEvents();
        return host->SelectionPlace(false);
    }

    std::unique_ptr<Document> document;
    std::unique_ptr<WindowStandIn> host;
    std::unique_ptr<StatusLine> status;
    std::unique_ptr<Finder> finder;
};

// Every line "row N", with "needle" on lines 3, 2000 and 3999: in 1 KB
// blocks the hits lie in the first, a middle and the last block.
QByteArray Log()
{
    QByteArray text;
    for (int i = 1; i <= 4000; ++i)
        text += (i == 3 || i == 2000 || i == 3999 ? "row needle " : "row ") +
                QByteArray::number(i) + '\n';
    return text;
}

TEST_F(FinderTest, StepsGoFromHitToHitAcrossBlocksAndWrapWithAWordInTheStatusLine)
{
    for (const int blockKB : {0, 1}) { // 0: the file is read whole
        SCOPED_TRACE(blockKB);
        open(Log(), blockKB == 0 ? 64 : blockKB);
        ASSERT_EQ(document->whole(), blockKB == 0);
        const QString sizeLine = status->shown();
        finder->ShowFind();
        finder->findWindow()->setText(QStringLiteral("needle"));

        std::vector<std::int64_t> lines;
        for (int i = 0; i < 3; ++i) {
            const TextPosition at = step(true);
            EXPECT_EQ(host->length, 6);
            lines.push_back(fileLine(at));
            EXPECT_EQ(status->shown(), sizeLine);
        }
        EXPECT_EQ(lines, (std::vector<std::int64_t>{3, 2000, 3999}));
        if (blockKB > 0) {
            EXPECT_GT(host->blocksShown.front(), 1);
            EXPECT_EQ(host->blocksShown.back(), document->index().Count());
        }

        // Past the last hit: from the start again, and said so until a step that does not wrap.
        const TextPosition wrapped = step(true);
        EXPECT_EQ(status->shown(), WrappedMessage(true));
        EXPECT_EQ(fileLine(wrapped), 3);
        step(true);
        EXPECT_EQ(status->shown(), sizeLine);
        // Backwards from the second hit: the first, then round to the last.
        step(false);
        const TextPosition last = step(false);
        EXPECT_EQ(status->shown(), WrappedMessage(false));
        EXPECT_EQ(fileLine(last), 3999);
        EXPECT_TRUE(host->warnings.empty());
        finder->ForgetSearch();
        document->Forget();
        host->Reset();
    }
}

} // namespace
