// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/common_dialog.h"
#include "platform/dialog_filter.h"
#include "test_support.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QTimer>

using namespace tolvane;

// Pairs of "label|patterns" become Qt filters of the form "label (patterns)". "*.*" becomes "*",
// each extension letter becomes a case-free bracket set, and ';' between patterns becomes a space.
// An empty string, or a label with no pattern, gives no filters.
TEST(QtNameFilters, KeepLabelsAndMatchLikeUsersExpect)
{
    EXPECT_EQ(QtNameFilters(QStringLiteral("所有文件{*.*}|*.*|文本文件{*.TXT}|*.txt|")),
              (QStringList{QStringLiteral("所有文件{*.*} (*)"),
                           QStringLiteral("文本文件{*.TXT} (*.[tT][xX][tT])")}));
    EXPECT_EQ(QtNameFilters(QStringLiteral("Logs|*.log;*.LOG1|")),
              (QStringList{QStringLiteral("Logs (*.[lL][oO][gG] *.[lL][oO][gG]1)")}));
    EXPECT_EQ(QtNameFilters(QString()), QStringList());
    EXPECT_EQ(QtNameFilters(QStringLiteral("odd|")), QStringList());
}

namespace {

class QtCommonDialogTest : public TempTest {
protected:
    // Shows the dialog and lets `answer` act on it once it is up.
    bool show(bool save, const std::function<void(QFileDialog &)> &answer)
    {
        // The dialog blocks inside ShowOpen/ShowSave, so a timer owned by `owner` checks every 10
        // ms for the modal QFileDialog and hands it to `answer`.
        QTimer poll(&owner);
        poll.setInterval(10);
        const QDeadlineTimer deadline(5000);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *shown = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            // After 5000 ms the timer stops, and `answer` is never called.
            if (!shown && !deadline.hasExpired())
                return;
            poll.stop();
            if (shown)
                answer(*shown);
        });
        poll.start();
        return save ? dialog.ShowSave() : dialog.ShowOpen();
    }

    QWidget owner;
    QtCommonDialog dialog{&owner};
};

} // namespace

// The title and the start folder reach the dialog, the filter string becomes two filters,
// overwrite confirmation stays on, and the open dialog accepts a typed name that does not exist
// yet.
TEST_F(QtCommonDialogTest, OpensWithTheGivenSettingsAndAcceptsATypedNewName)
{
    WriteFile(path(QStringLiteral("README")), "no dot in the name");
    dialog.DialogTitle = QStringLiteral("打开文件");
    dialog.Flags = 6;
    dialog.Filter = QStringLiteral("所有文件{*.*}|*.*|文本文件{*.TXT}|*.txt|");
    dialog.InitDir = dir();
    QStringList filters;
    bool confirms = false;
    QString directory;
    const bool chosen = show(false, [&](QFileDialog &d) {
        filters = d.nameFilters();
        confirms = !d.testOption(QFileDialog::DontConfirmOverwrite);
        directory = d.directory().absolutePath();
        EXPECT_EQ(d.windowTitle(), QStringLiteral("打开文件"));
        d.selectFile(QStringLiteral("not-there-yet.log"));
        static_cast<QDialog &>(d).accept();
    });
    EXPECT_TRUE(chosen);
    // FileName is the dialog's folder with the typed name appended.
    EXPECT_EQ(dialog.FileName, dir() + QStringLiteral("not-there-yet.log"));
    EXPECT_EQ(filters.size(), 2);
    EXPECT_TRUE(confirms);
    // `directory()` has no trailing '/', while `dir()` ends in one.
    EXPECT_EQ(directory + QLatin1Char('/'), dir());
}

// A rejected dialog returns false and empties a FileName that was set before it opened.
TEST_F(QtCommonDialogTest, ACancelLeavesNoName)
{
    dialog.FileName = QStringLiteral("old");
    const bool chosen = show(true, [](QFileDialog &d) { d.reject(); });
    EXPECT_FALSE(chosen);
    EXPECT_EQ(dialog.FileName, QString());
}
