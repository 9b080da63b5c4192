// Renders the baseline setting dialog to PNG files for both models and both interface
// languages, on the virtual tester with its acquisition loop running:
//   qm_setting_gallery OUT_DIR
// Each picture shows the dialog after three reads, Average and a single-channel setup.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTableWidget>

#include <chrono>
#include <cstdio>
#include <thread>

#include "engine/TaskQueue.h"
#include "dialogs/CSettingDlg.h"
#include "engine/Station.h"
#include "link/CUSBChannel.h"
#include "devices/DeviceFactory.h"
#include "link/DeviceBackend.h"

using namespace qm;

namespace {

// Polls `done`, running Qt events for up to 20 ms a round and sleeping 5 ms, and gives up once
// more than `ms` has elapsed. An always-false predicate turns it into a pause that keeps the event
// loop running.
bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Opens its own backend, station and task queue for one model, waits for live readings, then
// pictures the dialog in English and in Chinese. It returns false at the first step that fails.
bool shoot(const char* uri, Model model, int row, int col, const QString& dir, const char* name)
{
    std::string error;
    auto backend = makeDeviceBackend(uri, &error);
    CUSBChannel channel;
    BarGrid grid;
    NullStationView view;
    Station station(channel, grid, view, SystemClock::instance());
    TaskQueue tasks;
    // The wait watches the cell being set up, which for the multi model is (1,2) rather than
    // storage index 0.
    const int live = BarGrid::storageIndex(row, col);
    // A missing backend, a failed connection, or no non-zero reading within 10 s all return false
    // without a message.
    if (!backend || !station.openAndConnect(*backend, true) ||
        !waitFor([&] { return station.state() == ConnectionState::Acquiring && grid.cell(live).value[0] != 0; }, 10000))
        return false;
    for (Language language : {Language::English, Language::Chinese}) {
        dialogs::CSettingDlg::Params p;
        p.channel = &channel;
        p.mainGrid = &grid;
        p.post = [&tasks](std::function<void()> t) { tasks.post(std::move(t)); };
        p.model = model;
        p.row = row;
        p.col = col;
        p.language = language;
        dialogs::CSettingDlg dlg(std::move(p));
        dlg.setMessageSink([](const QString& t) { std::fprintf(stderr, "message: %s\n", qPrintable(t)); });
        dlg.show();
        if (!waitFor([&] { return dlg.loaded(); }, 10000))
            return false;
        // Three Read clicks, each followed by a 150 ms pause so the next click meets a newer
        // reading.
        for (int i = 0; i < 3; ++i) {
            dlg.findChild<QPushButton*>("read")->click();
            waitFor([] { return false; }, 150);  // a fresh reading for each row
        }
        // Clears the check box of the second raw row before Average is clicked.
        dlg.findChild<QTableWidget*>("rawTable")->item(1, 0)->setCheckState(Qt::Unchecked);
        dlg.findChild<QPushButton*>("average")->click();
        // Cell 0 of the dialog's working grid gets channel 4 masked and channel 5 shaded, so the
        // picture shows both states.
        dlg.workingGrid().updateCell(0, [](BarCell& c) {
            c.state[4] = kMasked;
            c.state[5] = kShaded;
        });
        dlg.findChild<QCheckBox*>("oneChannel")->click();
        // Index 7 of the channel box is chosen for the single-channel setup.
        dlg.findChild<QComboBox*>("channel")->setCurrentIndex(7);
        waitFor([] { return false; }, 100);
        const QString file = dir + "/" + name + (language == Language::English ? "-english" : "-chinese") + ".png";
        if (!dlg.grab().save(file))
            return false;
        std::printf("%s\n", qPrintable(file));
        // Closes each dialog before the next language opens its own.
        dlg.reject();
    }
    tasks.stop();
    station.shutdown();
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: qm_setting_gallery OUT_DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    // The && skips the multi pictures if the single-board ones failed.
    const bool ok = shoot("sim:single", Model::Single, 0, 0, dir, "setting-single") &&
                    shoot("sim:multi", Model::Multi, 1, 2, dir, "setting-multi");
    return ok ? 0 : 1;
}
