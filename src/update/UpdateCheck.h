#pragma once
// The update check: fetches the version-information file, compares its version with the
// running program's, and on request downloads the new program file into a folder.
// The information file is read in memory and never written to disk.
//
// Two steps, so that the caller can tell the operator about a new version before the
// download starts (the station shows two message boxes first; qmtool prints):
//   start()      -> checked(...)      up to date, newer, bad version text, or a failure
//   download()   -> downloaded(...)   after checked() said Newer
// cancel() ends whichever step runs; its signal then carries update::Cancelled.
//
// Thread contract: one thread with an event loop (the UI thread, or qmtool's); nothing
// blocks it. Progress comes as signals.
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

#include "resources/ProgramVersion.h"
#include "update/HttpTransfer.h"
#include "update/VersionInfo.h"

namespace qm::update {

struct CheckSettings {
    QString versionInfoUrl;
    QString downloadFolder;  // where the program file goes
    ProgramVersion own = kProgramVersion;
    Timeouts timeouts;
    qint64 maxInfoBytes = 1 << 20;               // the version-information file
    qint64 maxDownloadBytes = qint64{512} << 20;  // the program file
};

class UpdateCheck : public QObject {
    Q_OBJECT
public:
    enum class Stage { Idle, Checking, Downloading };

    explicit UpdateCheck(CheckSettings settings, QObject* parent = nullptr);
    ~UpdateCheck() override;  // the transfers go before the network access they use

    void start();
    void download();
    void cancel();
    Stage stage() const { return stage_; }
    const Evaluation& evaluation() const { return evaluation_; }

signals:
    void progress(qint64 received, qint64 total);
    // `result` < 0: the information file could not be fetched (message of update::Result);
    // otherwise `verdict` says what the file means.
    void checked(int result, const QString& detail, Evaluation::Verdict verdict);
    // `path`: where the file went (result Downloaded).
    void downloaded(int result, const QString& detail, const QString& path);

private:
    CheckSettings settings_;
    QNetworkAccessManager network_;
    HttpTransfer* info_ = nullptr;
    HttpTransfer* file_ = nullptr;
    Stage stage_ = Stage::Idle;
    Evaluation evaluation_;
};

// The text of a version-information file. It is written with the code page of the
// system that wrote it, so: UTF-8 when the bytes are valid UTF-8 (a byte-order mark is
// dropped), UTF-16 when a byte-order mark says so, GB18030 otherwise (a superset of GBK
// and GB2312; where no GB18030 decoder exists, the local 8-bit code page).
QString decodeVersionFile(const QByteArray& bytes);

// The version-information URL: `explicitUrl` when not empty, else $QM_UPDATE_URL, else
// the "update/url" setting of the station's settings file, else the built-in default.
QString versionInfoUrl(const QString& explicitUrl = {});
QString defaultVersionInfoUrl();

// The operator's message for a download result: its text, and `detail` on a line of its own.
QString resultMessage(Language language, int result, const QString& detail);
// The message that announces a new version: its text, CR LF, and `info`.
QString newVersionMessage(Language language, const QString& info);

}  // namespace qm::update
