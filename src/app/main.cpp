// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/native_path.h"
#include "main_window/frm_main.h"
#include "platform/qt_translation.h"
#include "platform/quit_signals.h"
#include "version.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include <signal.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstring>

using namespace tolvane;

namespace {

void Describe(QCoreApplication &app)
{
    app.setApplicationName(QStringLiteral("tolvane"));
    app.setApplicationVersion(QStringLiteral(TOLVANE_VERSION));
}

// --help and --version answer and exit.
void ParseArguments(QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Tolvane 大文件分段阅读器：把大文件切成文件块,一块一块地阅读。"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("文件"), QStringLiteral("启动后立即打开的文件。"),
                                 QStringLiteral("[文件]"));
    parser.process(app);
}

// The file named on the command line, if any, as the bytes the system gave
// (QCoreApplication::arguments() would lose a name that is not UTF-8), made
// absolute. Qt has taken its own options out of argv by now.
QString FileArgument(int argc, char *argv[])
{
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (options && arg == "--") {
            options = false;
            continue;
        }
        if (options && arg.startsWith('-'))
            continue;
        if (arg.startsWith('/'))
            return PathFromNative(arg);
        QByteArray here(PATH_MAX, '\0');
        if (!::getcwd(here.data(), static_cast<size_t>(here.size())))
            return PathFromNative(arg);
        here.truncate(static_cast<qsizetype>(std::strlen(here.constData())));
        return PathFromNative(here + '/' + arg);
    }
    return QString();
}

bool AsksOnlyForText(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i)
        for (const char *flag : {"-h", "--help", "--help-all", "-?", "-v", "--version"})
            if (std::strcmp(argv[i], flag) == 0)
                return true;
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    // A file-size limit must fail a write, not kill the program.
    std::signal(SIGXFSZ, SIG_IGN);

    if (AsksOnlyForText(argc, argv)) {
        // No window, so no display needed.
        QCoreApplication app(argc, argv);
        Describe(app);
        const auto translator = TranslateQtToChinese();
        ParseArguments(app);
        return 0;
    }

    QApplication app(argc, argv);
    Describe(app);
    // No application display name: Qt would add " — <name>" to every window's
    // title bar, and the titles are to read exactly as set.
    QApplication::setDesktopFileName(QStringLiteral("tolvane"));
    const auto translator = TranslateQtToChinese();
    ParseArguments(app);
    const QString file = FileArgument(argc, argv);

    frmMain window;
    window.show();
    // Asked to end (logout, kill, Ctrl+C): close the orderly way, which clears the blocks.
    QuitSignals quit({SIGTERM, SIGINT, SIGHUP});
    QObject::connect(&quit, &QuitSignals::received, &app, [&window] {
        window.EndNow(); // no question about edits: the session is ending
        QApplication::closeAllWindows();
    });
    if (!file.isEmpty()) {
        // Once the window is on screen, so that a message has it as its parent.
        QTimer::singleShot(0, &window, [&window, file] { window.OpenPath(file); });
    }
    return QApplication::exec();
}
