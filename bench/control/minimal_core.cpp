// The smallest Qt program without a GUI: the baseline that a `zelmo status`
// round trip is compared against.
#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    return 0;
}
