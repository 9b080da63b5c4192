// Writes the hand-made line of LineFixture.h into a new record file (the browser check's data).
//   report_fixture_writer FILE
#include <QCoreApplication>

#include <cstdio>

#include "LineFixture.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: report_fixture_writer FILE\n");
        return 2;
    }
    qm::record::RecordStore store;
    QString error;
    if (!store.open(QString::fromLocal8Bit(argv[1]), false, error) || !qm::report::test::writeLineFixture(store, error)) {
        std::fprintf(stderr, "report_fixture_writer: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
