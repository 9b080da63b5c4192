// A child process for the record tests: stores units of an 8 × 8 grid into FILE as
// fast as it can. After COUNT whole units it starts one more, prints "mid-unit" once
// that unit's rows are written but not committed, and waits there to be killed. With
// a third word PREFIX it stores COUNT units named PREFIX0.. and exits (0 when all were
// stored), so that two of them can write one file at the same time.
//   record_burst_writer FILE COUNT [PREFIX]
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
    if (argc != 3 && argc != 4)
        return 2;
    const int count = std::stoi(argv[2]);
    qm::record::RecordStore store;
    QString error;
    if (!store.open(QString::fromLocal8Bit(argv[1]), false, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    if (argc == 4) {
        for (int i = 0; i < count; ++i) {
            if (!store.store(qm::record::test::makeUnit(argv[3] + std::to_string(i), i % 2 == 0, 1000 + i, 8, 8), error)) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                return 1;
            }
        }
        return 0;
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
