// The main of the tests that drive windows: one QApplication on the offscreen platform
// for the whole test program, with the program's pictures and its views of what the jobs
// read and, as in the program, sockets watched on its event loop.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>

#include "app/desktop_views.h"
#include "app/pictures.h"
#include "ipc/qt/qt_descriptor_watch.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    install_pictures();
    install_desktop_views();
    QtDescriptorWatcher descriptors;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
