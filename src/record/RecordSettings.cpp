/*
 * Decides whether the station records and where, and which station name it records under. Each
 * decision takes an explicit command-line value first, stores it in the QSettings it is given, and
 * otherwise falls back to the stored value and then to a default. The default record file sits in
 * the generic data folder, so every program that calls defaultRecordFile gets the same path.
 */
#include "record/RecordSettings.h"
#include "record/RecordStore.h"
#include "record/RecordTarget.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace qm::record {

namespace {
const QString kEnabledKey = QStringLiteral("record/enabled");
const QString kFileKey = QStringLiteral("record/file");
const QString kStationKey = QStringLiteral("record/station");
}  // namespace

QString defaultRecordFile()
{
    // GenericDataLocation is shared across applications, which is why the station and qmtool
    // resolve to one file.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(data).filePath(QStringLiteral("quillometricsmaxi/quillometricsmaxi-record.sqlite"));
}

QString rememberedRecord()
{
    QSettings settings(settingsOrganization(), settingsApplication());
    const QString remembered = settings.value(kFileKey).toString();
    // An unset or empty remembered value means the default file, never an empty path.
    return remembered.isEmpty() ? defaultRecordFile() : remembered;
}

QString chooseStation(const std::optional<QString>& option, QSettings& settings)
{
    // A blank or whitespace-only option counts as not given, so it neither replaces nor clears the
    // remembered name.
    if (option && !option->trimmed().isEmpty()) {
        settings.setValue(kStationKey, option->trimmed());
        return option->trimmed();
    }
    const QString remembered = settings.value(kStationKey).toString();
    return remembered.isEmpty() ? RecordStore::defaultStation() : remembered;
}

QString settingsOrganization() { return QStringLiteral("quillometricsmaxi"); }
QString settingsApplication() { return QStringLiteral("station"); }

RecordChoice chooseRecording(const std::optional<QString>& recordOption, bool noRecord, QSettings& settings)
{
    RecordChoice choice;
    if (noRecord) {
        settings.setValue(kEnabledKey, false);
        return choice;
    }
    if (recordOption) {
        choice.on = true;
        // An empty value selects the default file. A connection string is kept as written. Any
        // other value is a path made absolute against the current folder, so the remembered path
        // still holds after a start from elsewhere.
        choice.file = recordOption->isEmpty()                       ? defaultRecordFile()
                      : looksLikeConnectionString(*recordOption) ? *recordOption
                                                                 : QDir::current().absoluteFilePath(*recordOption);
        settings.setValue(kEnabledKey, true);
        settings.setValue(kFileKey, choice.file);
        return choice;
    }
    // With neither option, a settings file that never stored the flag reads as off.
    choice.on = settings.value(kEnabledKey, false).toBool();
    if (choice.on) {
        choice.file = settings.value(kFileKey).toString();
        if (choice.file.isEmpty())
            choice.file = defaultRecordFile();
    }
    return choice;
}

}  // namespace qm::record
