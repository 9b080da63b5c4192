// A child process for the record tests: stores units of an 8 × 8 grid into FILE as
// fast as it can. After COUNT whole units it starts one more, prints "mid-unit" once
// that unit's rows are written but not committed, and waits there to be killed.
//   record_burst_writer FILE COUNT
#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "RecordFixture.h"
#include "record/RecordStore.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const int count = std::stoi(argv[2]);
    qm::record::RecordStore store;
    QString error;
    if (!store.open(QString::fromLocal8Bit(argv[1]), false, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    int stored = 0;
    store.setBeforeCommitHook([&stored, count] {
        if (stored < count)
            return;
        std::printf("mid-unit\n");
        std::fflush(stdout);
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    });
    for (;; ++stored) {
        const auto unit = qm::record::test::makeUnit("B" + std::to_string(stored), stored % 3 == 0, 1000 + stored, 8, 8);
        if (!store.store(unit, error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
    }
}
