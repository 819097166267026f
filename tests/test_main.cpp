// SPDX-License-Identifier: GPL-3.0-or-later
#ifdef TOLVANE_TEST_WIDGETS
#include <QApplication>
using Application = QApplication;
#else
#include <QCoreApplication>
using Application = QCoreApplication;
#endif

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

int main(int argc, char **argv)
{
    // Test discovery runs the binary without ctest's environment.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // File-size limits in tests must fail writes, not kill the run.
    std::signal(SIGXFSZ, SIG_IGN);
    Application app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
