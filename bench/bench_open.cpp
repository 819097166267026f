// `tolvane FILE` until the first block's text is painted: starts the real main
// window, opens FILE as the command line does, presses block button 1 and
// prints the wall-clock time (seconds since the epoch) once its text is painted.
//
//   bench_open FILE TEMP_DIR
#include "main_window/frm_main.h"
#include "platform/message_boxes.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <cstdio>

namespace {

class Loud : public MessageBoxes {
public:
    void information(const QString &, const QString &) override {}
    void warning(const QString &text, const QString &) override
    {
        std::fprintf(stderr, "warning: %s\n", text.toLocal8Bit().constData());
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE TEMP_DIR\n", argv[0]);
        return 2;
    }
    const QString file = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const QString temp = QDir(QString::fromLocal8Bit(argv[2])).absolutePath() + QLatin1Char('/');
    frmMain window(SplitEnvironment{temp, GetFreeSpace});
    window.setMessageBoxes(std::make_unique<Loud>());
    window.show();
    int status = 1;
    QTimer::singleShot(0, &window, [&] {
        window.OpenPath(file);
        if (auto *first = window.findChild<QPushButton *>(QStringLiteral("cmdLoadFile1"))) {
            first->click();
            window.findChild<QPlainTextEdit *>(QStringLiteral("txtBox"))->viewport()->repaint();
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            std::printf("first_block_painted_at=%.3f\n", std::chrono::duration<double>(now).count());
            std::fflush(stdout);
            status = 0;
        }
        window.close();
    });
    QApplication::exec();
    return status;
}
