// SPDX-License-Identifier: MIT
// The smallest Qt program without a GUI: the baseline that a `zelmoctl status`
// round trip is compared against, and with --hold (running its event loop) the
// baseline of an idle watch's memory.
#include <QCoreApplication>

#include <cstring>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--hold") == 0)
        return app.exec();
    return 0;
}
