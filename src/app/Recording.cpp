#include "app/Recording.h"

#include <QSettings>
#include <QSysInfo>

#include "app/CQuillometricsMaxiDlgDlg.h"
#include "app/CommandLine.h"
#include "app/StationMenus.h"
#include "config/Records.h"
#include "display/CStatusBarEx.h"
#include "engine/Station.h"
#include "link/CUSBChannel.h"
#include "record/RecordBar.h"
#include "record/RecordSettings.h"
#include "record/ResultText.h"

namespace qm::app {

Recording::Recording(CQuillometricsMaxiDlgDlg& window, CUSBChannel& channel, BarGrid& grid)
    : window_(window), channel_(channel),
      recorder_(grid, [this](const record::RecorderEvent& event) {
          if (bar_ != nullptr)
              bar_->post(event);
      })
{
    recorder_.setHost(QSysInfo::machineHostName().toStdString());
    recorder_.setTesterSource([this] { return testerInfo(); });
}

Recording::~Recording() = default;  // the recorder stores what is queued, then its thread ends

bool Recording::open(const QString& file, const QString& station, QString& error)
{
    recorder_.setStation(station);
    // The bar exists before the writer reports the first yield.
    bar_ = new record::RecordBar(recorder_, window_.menus().language());
    if (!recorder_.open(file, error)) {
        delete bar_;
        bar_ = nullptr;
        return false;
    }
    window_.addBarAboveDisplay(bar_);
    bar_->addYieldPane(window_.statusBarEx());
    bar_->setMessageSink([this](const QString& text) { window_.showMessage(text.toStdString(), MessageIcon::Warning); });
    QObject::connect(&window_, &CQuillometricsMaxiDlgDlg::languageChanged, bar_, &record::RecordBar::setLanguage);
    return true;
}

void Recording::attach(Station& station)
{
    station.setCycleObserver([this](const CycleReport& report) {
        if (report.cycle == 1)  // a new session: perhaps another tester
            identityStale_.store(true, std::memory_order_release);
        recorder_.onCycle();
    });
}

record::TesterInfo Recording::testerInfo()
{
    if (identityStale_.exchange(false, std::memory_order_acq_rel)) {
        Block64 page{};
        if (channel_.ReadPageLocked(layout::kPageIdentity, page)) {
            const Identity identity = decodeIdentity(page);
            model_ = identity.deviceType;
            distributor_ = identity.distributorCode;
        } else {
            identityStale_.store(true, std::memory_order_release);  // try again with the next unit
        }
    }
    record::TesterInfo info;
    info.model = model_;
    info.distributor = distributor_;
    // The link's copy of the device information block (read at connection).
    info.firmware = formatVersion(decodeDeviceInfo(channel_.deviceInfo()).fwVersion);
    return info;
}

std::unique_ptr<Recording> startRecording(const CommandLine& commandLine, CQuillometricsMaxiDlgDlg& window,
                                          CUSBChannel& channel, BarGrid& grid)
{
    QSettings settings(record::settingsOrganization(), record::settingsApplication());
    std::optional<QString> option;
    if (commandLine.record)
        option = QString::fromStdString(commandLine.recordFile);
    const record::RecordChoice choice = record::chooseRecording(option, commandLine.noRecord, settings);
    if (!choice.on)
        return nullptr;
    auto recording = std::make_unique<Recording>(window, channel, grid);
    QString error;
    const QString station = record::chooseStation(
        commandLine.station.empty() ? std::nullopt : std::optional<QString>(QString::fromStdString(commandLine.station)),
        settings);
    if (!recording->open(choice.file, station, error)) {
        const Language lang = window.menus().language();
        window.showMessage(record::fillText(lang, TextId::RecordOpenFailed, {error}).toStdString(), MessageIcon::Warning);
        return nullptr;
    }
    return recording;
}

}  // namespace qm::app
