#pragma once
// Whether the station records, and into which file: the command line decides, and the
// choice is remembered in the station's settings for the next start.
#include <QString>

#include <optional>

class QSettings;

namespace qm::record {

// quillometricsmaxi-record.sqlite in the user's data folder (the same for the station
// and qmtool).
QString defaultRecordFile();

// The station's settings file (QSettings, native format).
QString settingsOrganization();
QString settingsApplication();

// The record the station was last told to use (a file or a connection string), or
// the default file.
QString rememberedRecord();

// The station's name in the record: `option` when given (and remembered), else the
// remembered one, else the host name.
QString chooseStation(const std::optional<QString>& option, QSettings& settings);

struct RecordChoice {
    bool on = false;
    QString file;
};

// `--record [FILE]` (recordOption set; empty: the default file) turns recording on and
// remembers it with its file; `--no-record` turns it off and remembers that. Without
// either the remembered choice applies (off when none was made).
RecordChoice chooseRecording(const std::optional<QString>& recordOption, bool noRecord, QSettings& settings);

}  // namespace qm::record
