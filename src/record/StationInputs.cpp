/*
 * Supplies the recorder with the host name, the tester description and the noise limit. The
 * constructor installs these as callbacks. onCycle marks the tester identity for rereading when a
 * new session starts, and testerInfo reads the identity page lazily, when a unit is taken.
 */
#include "record/StationInputs.h"

#include <QSettings>
#include <QSysInfo>

#include "config/Records.h"
#include "link/CUSBChannel.h"
#include "record/RecordSettings.h"

namespace qm::record {

StationInputs::StationInputs(Recorder& recorder, CUSBChannel& channel) : recorder_(recorder), channel_(channel)
{
    recorder_.setHost(QSysInfo::machineHostName().toStdString());
    recorder_.setTesterSource([this] { return testerInfo(); });
    recorder_.setNoiseLimit([](const TesterInfo& tester) {
        // The settings are opened anew on every call, and the limit is looked up by the unit's
        // tester model.
        QSettings settings(settingsOrganization(), settingsApplication());
        return noiseLimit(settings, tester.model);
    });
}

void StationInputs::onCycle(const CycleFacts& facts)
{
    if (facts.cycle == 1)
        identityStale_ = true;
    recorder_.onCycle(facts);
}

TesterInfo StationInputs::testerInfo()
{
    if (identityStale_) {
        Block64 page{};
        // If the read fails, the flag stays set, and this unit gets the last known model and
        // distributor, which are empty before the first successful read.
        if (channel_.ReadPageLocked(layout::kPageIdentity, page)) {
            const Identity identity = decodeIdentity(page);
            model_ = identity.deviceType;
            distributor_ = identity.distributorCode;
            identityStale_ = false;
        }  // else: tried again with the next unit
    }
    TesterInfo info;
    info.model = model_;
    info.distributor = distributor_;
    // The link's copy of the device information block (read at connection).
    info.firmware = formatVersion(decodeDeviceInfo(channel_.deviceInfo()).fwVersion);
    return info;
}

}  // namespace qm::record
