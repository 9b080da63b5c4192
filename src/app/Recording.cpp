/*
 * Wires the production recorder into the station window. Recorder events go to the serial bar, the
 * engine's cycle reports feed the station inputs, and a close guard holds closing back while units
 * are waiting or being written. startRecording chooses from the command line and the remembered
 * settings whether to record. It opens the file and returns null when recording is off or the file
 * fails, so the station then runs without a bar.
 */
#include "app/Recording.h"

#include <QDir>
#include <QSettings>
#include <QTimer>

#include "app/CQuillometricsMaxiDlgDlg.h"
#include "app/CommandLine.h"
#include "app/StationMenus.h"
#include "display/CStatusBarEx.h"
#include "engine/Station.h"
#include "record/RecordBar.h"
#include "record/RecordSettings.h"
#include "record/ResultText.h"

namespace qm::app {

Recording::Recording(CQuillometricsMaxiDlgDlg& window, CUSBChannel& channel, BarGrid& grid)
    : window_(window),
      recorder_(grid, [this](const record::RecorderEvent& event) {
          if (bar_ != nullptr)
              bar_->post(event);
      }),
      inputs_(recorder_, channel)
{
}

Recording::~Recording() = default;  // the recorder stores what is queued, then its thread ends

bool Recording::open(const QString& file, const QString& station, QString& error)
{
    recorder_.setStation(station);
    // The bar exists before the writer reports the first yield.
    bar_ = new record::RecordBar(recorder_, window_.menus().language());
    if (!recorder_.open(file, error)) {
        // The window never received this bar, so it is deleted here.
        delete bar_;
        bar_ = nullptr;
        return false;
    }
    window_.addBarAboveDisplay(bar_);
    bar_->addYieldPane(window_.statusBarEx());
    window_.setCloseGuard([this] { return mayClose(); });
    QObject::connect(&window_, &CQuillometricsMaxiDlgDlg::languageChanged, bar_, &record::RecordBar::setLanguage);
    return true;
}

void Recording::attach(Station& station)
{
    // Only the cycle and the stalled flag of each report reach the inputs.
    station.setCycleObserver([this](const CycleReport& report) { inputs_.onCycle({report.cycle, report.stalled}); });
}

bool Recording::mayClose()
{
    const Language lang = window_.menus().language();
    // The checks run in order. With a unit waiting, the first close shows the note and is refused;
    // the next close skips this step and goes on to the in-flight check.
    if (!closeWarned_ && recorder_.pending()) {
        closeWarned_ = true;
        bar_->showNote(record::fillText(lang, TextId::RecordCloseWaiting,
                                        {record::unitName(lang, recorder_.pendingSerial(), 0)}),
                       true);
        return false;
    }
    // This step is never one-time: a close attempted while units are being written is always
    // refused.
    if (const int writing = recorder_.inFlight(); writing > 0) {
        // Each unit takes milliseconds, and one the file refuses goes to the spool: the
        // wait ends.
        bar_->showNote(record::fillText(lang, TextId::RecordCloseStoring, {QString::number(writing)}), false);
        // Retries close every 50 ms, and each retry runs this guard again until nothing is in
        // flight. The window is the timer's context, so the retry is dropped if the window is
        // gone.
        QTimer::singleShot(50, &window_, [this] { window_.close(); });
        return false;
    }
    // The same closeWarned_ serves both notes, so after the waiting-unit note has been shown, the
    // unstored note is not shown.
    if (!closeWarned_ && recorder_.unstored() > 0) {
        closeWarned_ = true;
        bar_->showNote(record::fillText(lang, TextId::RecordCloseUnstored,
                                        {QString::number(recorder_.unstored()),
                                         QDir::toNativeSeparators(recorder_.spoolPath())}),
                       true);
        return false;
    }
    return true;
}

std::unique_ptr<Recording> startRecording(const CommandLine& commandLine, CQuillometricsMaxiDlgDlg& window,
                                          CUSBChannel& channel, BarGrid& grid)
{
    QSettings settings(record::settingsOrganization(), record::settingsApplication());
    std::optional<QString> option;
    // An empty optional means --record was not given. An engaged empty string means --record
    // without a file.
    if (commandLine.record)
        option = QString::fromStdString(commandLine.recordFile);
    const record::RecordChoice choice = record::chooseRecording(option, commandLine.noRecord, settings);
    if (!choice.on)
        return nullptr;
    auto recording = std::make_unique<Recording>(window, channel, grid);
    QString error;
    // An empty --station becomes nullopt, so the remembered or default name is used.
    const QString station = record::chooseStation(
        commandLine.station.empty() ? std::nullopt : std::optional<QString>(QString::fromStdString(commandLine.station)),
        settings);
    // On failure the new Recording is destroyed when null is returned, and the operator sees the
    // error through the window's message.
    if (!recording->open(choice.file, station, error)) {
        const Language lang = window.menus().language();
        window.showMessage(record::fillText(lang, TextId::RecordOpenFailed, {error}).toStdString(), MessageIcon::Warning);
        return nullptr;
    }
    return recording;
}

}  // namespace qm::app
