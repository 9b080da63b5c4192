// A production run on a tester for the README's report picture: the engine runs headless
// as in qmtool, the station's Recorder records one unit per serial read from a file
// (armed, settled, stored, then the next), so the record holds what the station itself
// would have stored.
//   report_production_run DEVICE-URI RECORD STATION SERIALS-FILE [LOT]
// With LOT, the station starts that lot first (unless it is already its current one).
#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <thread>

#include "record/Recorder.h"
#include "tool/EngineSession.h"

using namespace qm;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5 && argc != 6) {
        std::cerr << "usage: report_production_run DEVICE-URI RECORD STATION SERIALS-FILE [LOT]\n";
        return 2;
    }
    std::ifstream serials(argv[4]);
    if (!serials) {
        std::cerr << "report_production_run: cannot read " << argv[4] << "\n";
        return 1;
    }
    tool::Context ctx{argv[1], {}, std::cout, std::cerr};
    std::atomic<record::Recorder*> recording{nullptr};
    auto engine = tool::startEngine(ctx, [&recording](const CycleReport&) {
        if (record::Recorder* r = recording.load(std::memory_order_acquire))
            r->onCycle();
    });
    if (!engine)
        return 1;
    std::atomic<int> done{0};
    int status = 0;
    {
        record::Recorder recorder(engine->grid, [&done](const record::RecorderEvent& e) {
            if (e.kind == record::RecorderEvent::Kind::Failed)
                std::cerr << "report_production_run: " << e.error.toStdString() << "\n";
            if (e.kind == record::RecorderEvent::Kind::Stored || e.kind == record::RecorderEvent::Kind::Failed)
                done.fetch_add(1, std::memory_order_acq_rel);
        });
        recorder.setStation(QString::fromLocal8Bit(argv[3]));
        recorder.setHost(argv[3]);
        QString error;
        if (!recorder.open(QString::fromLocal8Bit(argv[2]), error)) {
            std::cerr << "report_production_run: " << error.toStdString() << "\n";
            tool::stopEngine(*engine);
            return 1;
        }
        if (argc == 6)
            recorder.startLot(QString::fromLocal8Bit(argv[5]));
        recording.store(&recorder, std::memory_order_release);
        std::string serial;
        int armed = 0;
        while (status == 0 && std::getline(serials, serial)) {
            recorder.arm(serial);
            ++armed;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (done.load(std::memory_order_acquire) < armed) {
                if (std::chrono::steady_clock::now() > deadline || tool::sessionOver(*engine->station)) {
                    std::cerr << "report_production_run: " << serial << " was not recorded in time\n";
                    status = 1;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        tool::stopEngine(*engine);
        recording.store(nullptr, std::memory_order_release);
    }  // the recorder stores what is queued, then its thread ends
    return status;
}
