// SPDX-License-Identifier: GPL-3.0-or-later
#include "options/block_size.h"
#include "options/frm_option.h"
#include "stand_ins.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

using namespace tolvane;

namespace {

// Each test gets a dialog built while FileSizeKB is 512, after TempTest::SetUp has run. It also
// gets a RecordingBoxes that appends every message the dialog shows to shown.
class FrmOptionTest : public TempTest {
protected:
    void SetUp() override
    {
        TempTest::SetUp();
        FileSizeKB = 512;
        // The dialog takes FileSizeKB when it is built: setting the size after this line would not
        // change what its text box shows.
        dialog = std::make_unique<frmOption>(boxes);
    }
    QLineEdit *text() const
    {
        return dialog->findChild<QLineEdit *>(QStringLiteral("txtFileSize"));
    }
    // findChild returns null when no button has that name, so a mistyped name crashes here instead
    // of failing an expectation.
    void press(const char *name) { dialog->findChild<QPushButton *>(QLatin1String(name))->click(); }

    // Filled by boxes, so tests clear it before acting and then count its entries.
    std::vector<Shown> shown;
    RecordingBoxes boxes{&shown};
    // Declared last, so it is destroyed before boxes and shown, which it holds on to.
    std::unique_ptr<frmOption> dialog;
};

} // namespace

TEST_F(FrmOptionTest, ShowsTheCurrentSizeInItsLayout)
{
    // Set before fresh is built, so its box starts with 1024, not the fixture's 512.
    FileSizeKB = 1024;
    frmOption fresh(boxes);
    EXPECT_EQ(fresh.windowTitle(), QStringLiteral("设置"));
    EXPECT_EQ(fresh.size(), QSize(305, 142));
    auto *box = fresh.findChild<QLineEdit *>(QStringLiteral("txtFileSize"));
    EXPECT_EQ(box->text(), QStringLiteral("1024"));
    EXPECT_EQ(box->geometry(), QRect(114, 46, 65, 19));
    EXPECT_EQ(box->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    auto *ok = fresh.findChild<QPushButton *>(QStringLiteral("cmdOk"));
    EXPECT_EQ(ok->text(), QStringLiteral("确定(&Y)"));
    EXPECT_EQ(ok->geometry(), QRect(94, 102, 81, 25));
    EXPECT_FALSE(ok->isDefault() || ok->autoDefault());
    EXPECT_EQ(fresh.findChild<QPushButton *>(QStringLiteral("cmdCancel"))->geometry(),
              QRect(194, 102, 81, 25));
    // Walk the focus chain past widgets that take no Tab focus, so this checks that Tab from the
    // box lands on OK.
    QWidget *next = box->nextInFocusChain();
    while (!(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    EXPECT_EQ(next, ok);
}

// Empty text, a sign alone, and text without a positive leading number all become "1" at once.
// Text with one, even "0.4" or trailing letters, stays as typed.
TEST_F(FrmOptionTest, ATextWithoutAPositiveLeadingNumberBecomesOne)
{
    const struct {
        const char *typed;
        const char *shown;
    } cases[] = {
        {"", "1"},    {"-", "1"},         {"-5", "1"},    {"0", "1"},
        {"abc", "1"}, {"12abc", "12abc"}, {"0.4", "0.4"}, {"2048", "2048"},
    };
    for (const auto &c : cases) {
        text()->setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(text()->text(), QString::fromUtf8(c.shown)) << c.typed;
    }
}

// Worked numbers: 1.5 and 2.5 both store 2, so halves round to even. 0.4 stores 1, never less. "
// 300K" stores 300, skipping the space and letters. 2097151 is the largest size accepted.
TEST_F(FrmOptionTest, OkStoresTheRoundedSizeAndSaysSo)
{
    const struct {
        const char *typed;
        std::int32_t stored;
    } cases[] = {{"12abc", 12}, {"1.5", 2},           {"2.5", 2},
                 {"0.4", 1},    {"2097151", 2097151}, {" 300K", 300}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        shown.clear();
        // A new dialog for each case, since OK accepts and closes the one before.
        frmOption fresh(boxes);
        fresh.findChild<QLineEdit *>(QStringLiteral("txtFileSize"))
            ->setText(QString::fromUtf8(c.typed));
        fresh.findChild<QPushButton *>(QStringLiteral("cmdOk"))->click();
        EXPECT_EQ(FileSizeKB, c.stored);
        EXPECT_EQ(ReadFile(configFile()), "[TVN]\nFileSize=" + QByteArray::number(c.stored) + "\n");
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_FALSE(shown[0].warning);
        EXPECT_EQ(shown[0].text, QStringLiteral("设置成功,下次启动本程序后生效"));
        EXPECT_EQ(shown[0].title, QStringLiteral("Tolvane"));
        EXPECT_EQ(fresh.result(), QDialog::Accepted);
    }
}

TEST_F(FrmOptionTest, OkRefusesASizeAboveTheRangeAndStaysOpen)
{
    dialog->show();
    // One above the largest size, a value past 32 bits, and one past a double's range: each is
    // refused with a warning naming 2097151.
    for (const char *typed : {"2097152", "99999999999", "1e400"}) {
        shown.clear();
        text()->setText(QString::fromUtf8(typed));
        press("cmdOk");
        ASSERT_EQ(shown.size(), 1u) << typed;
        EXPECT_TRUE(shown[0].warning);
        EXPECT_TRUE(shown[0].text.contains(QStringLiteral("2097151")));
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(FileSizeKB, 512);
        EXPECT_FALSE(QFile::exists(configFile()));
    }
}

TEST_F(FrmOptionTest, CancelChangesNothing)
{
    dialog->show();
    text()->setText(QStringLiteral("64"));
    press("cmdCancel");
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(FileSizeKB, 512);
    EXPECT_FALSE(QFile::exists(configFile()));
    EXPECT_TRUE(shown.empty());
}

TEST_F(FrmOptionTest, ASettingThatCannotBeStoredIsToldAndAppliesToThisRunOnly)
{
    // The settings folder is a plain file, so nothing can be written inside it.
    WriteFile(path(QStringLiteral("not-a-folder")), "x");
    // Save under a path that is a file, so the write fails. The size still applies to this run,
    // and a warning is shown instead of the success message.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       path(QStringLiteral("not-a-folder")));
    text()->setText(QStringLiteral("64"));
    press("cmdOk");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].warning);
    EXPECT_EQ(shown[0].text, QStringLiteral("无法保存设置,新的文件块大小只在本次运行中有效。"));
    EXPECT_EQ(FileSizeKB, 64);
}
