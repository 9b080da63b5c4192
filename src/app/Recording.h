#pragma once
// The production record in the station program, when it is turned on: the recorder
// (fed by the engine's cycle observer, writing on its own thread), the serial bar
// above the channel display and the yield pane in the status bar. Without it the
// window is exactly as before.
//
// Lifetime: create it after the window and before the Station, so that it outlives
// the acquisition thread that calls it and goes before the window that holds its bar.
#include <QString>

#include <memory>

#include "record/Recorder.h"
#include "record/StationInputs.h"

namespace qm {
class BarGrid;
class CUSBChannel;
class Station;
}  // namespace qm

namespace qm::record {
class RecordBar;
}

namespace qm::app {

class CQuillometricsMaxiDlgDlg;
struct CommandLine;

class Recording {
public:
    Recording(CQuillometricsMaxiDlgDlg& window, CUSBChannel& channel, BarGrid& grid);
    ~Recording();

    // Opens the record file and shows the bar; false with a message otherwise.
    bool open(const QString& file, const QString& station, QString& error);
    // Feeds the recorder from the engine's cycles.
    void attach(Station& station);
    record::RecordBar& bar() { return *bar_; }
    record::Recorder& recorder() { return recorder_; }
    // The next close goes on without the one-time notes (a signal asked for it); it
    // still waits for units being written.
    void closeWithoutNotes() { closeWarned_ = true; }

private:
    // The window's close guard: a waiting unit or units not stored are told once (the
    // next close goes on); units being written are waited for.
    bool mayClose();

    CQuillometricsMaxiDlgDlg& window_;
    bool closeWarned_ = false;  // UI thread
    record::Recorder recorder_;
    // The tester, the host and the noise limit, as `qmtool produce` feeds them too.
    record::StationInputs inputs_;
    record::RecordBar* bar_ = nullptr;  // owned by the window
};

// Recording as the command line and the remembered setting want it: null when it is
// off, or when the record file cannot be used (the operator is told; the station runs
// without recording).
std::unique_ptr<Recording> startRecording(const CommandLine& commandLine, CQuillometricsMaxiDlgDlg& window,
                                          CUSBChannel& channel, BarGrid& grid);

}  // namespace qm::app
