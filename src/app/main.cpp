#include "main_window/frm_main.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <csignal>

int main(int argc, char *argv[])
{
    // A file-size limit must fail a write, not kill the program.
    std::signal(SIGXFSZ, SIG_IGN);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolvane"));
    QApplication::setApplicationVersion(QStringLiteral("1.6"));

    // Qt's own texts (dialog buttons, OK) in Chinese like the rest, whatever the locale.
    QTranslator qtTranslator;
    if (qtTranslator.load(QStringLiteral("qtbase_zh_CN"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    frmMain window;
    window.show();
    return QApplication::exec();
}
