/*
 * Runs the two-step update check. One HttpTransfer fetches the version-information file into
 * memory; the other downloads the program file into the download folder. Their finished signals
 * become checked() and downloaded(). stage_ keeps the steps apart: start() and download() do
 * nothing unless the stage is Idle, and each finished handler sets it back to Idle before it
 * emits. download() takes its URL from the evaluation left by the last check. The free functions
 * decode the information file, choose its URL and build the operator's messages.
 */
#include "update/UpdateCheck.h"

#include <QSettings>
#include <QStringDecoder>

#include "resources/QtText.h"

namespace qm::update {

UpdateCheck::UpdateCheck(CheckSettings settings, QObject* parent) : QObject(parent), settings_(std::move(settings))
{
    // Both transfers use network_, but each has its own size limit: maxInfoBytes for the
    // information file and maxDownloadBytes for the program file.
    info_ = new HttpTransfer(network_, settings_.timeouts, settings_.maxInfoBytes, this);
    file_ = new HttpTransfer(network_, settings_.timeouts, settings_.maxDownloadBytes, this);
    connect(info_, &HttpTransfer::progress, this, &UpdateCheck::progress);
    connect(file_, &HttpTransfer::progress, this, &UpdateCheck::progress);
    connect(info_, &HttpTransfer::finished, this, [this](int result, const QString& detail) {
        stage_ = Stage::Idle;
        // A failed fetch clears the previous evaluation, so a download() after it finds an empty
        // URL rather than an old one. Callers read `result` first; the verdict only fills the
        // signal.
        if (result != Downloaded) {
            evaluation_ = {};
            emit checked(result, detail, Evaluation::Verdict::BadVersion);
            return;
        }
        // The body is decoded from whatever encoding it has and re-encoded as UTF-8, so evaluate()
        // always gets UTF-8 bytes.
        const QByteArray text = decodeVersionFile(info_->body()).toUtf8();
        evaluation_ = evaluate(std::string_view(text.constData(), static_cast<std::size_t>(text.size())), settings_.own);
        emit checked(Downloaded, {}, evaluation_.verdict);
    });
    connect(file_, &HttpTransfer::finished, this, [this](int result, const QString& detail) {
        stage_ = Stage::Idle;
        emit downloaded(result, detail, file_->savedPath());
    });
}

UpdateCheck::~UpdateCheck()
{
    // The transfers are deleted here, while network_ still exists. As children of this object they
    // would otherwise be deleted by ~QObject, which runs after network_ has been destroyed.
    delete info_;
    delete file_;
}

void UpdateCheck::start()
{
    if (stage_ != Stage::Idle)
        return;
    stage_ = Stage::Checking;
    info_->startToMemory(settings_.versionInfoUrl);
}

void UpdateCheck::download()
{
    if (stage_ != Stage::Idle)
        return;
    stage_ = Stage::Downloading;
    file_->startToFolder(QString::fromStdString(evaluation_.info.url), settings_.downloadFolder);
}

// Both transfers are cancelled. stage_ goes back to Idle only when the running transfer reports
// finished(Cancelled) to its handler.
void UpdateCheck::cancel()
{
    info_->cancel();
    file_->cancel();
}

QString decodeVersionFile(const QByteArray& bytes)
{
    const auto decode = [](QStringConverter::Encoding encoding, QByteArrayView data) {
        QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
        return QString(decoder(data));
    };
    // A byte-order mark decides the encoding and is sliced off before decoding: three bytes for
    // UTF-8, two for either byte order of UTF-16.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return decode(QStringConverter::Utf8, QByteArrayView(bytes).sliced(3));
    if (bytes.startsWith("\xFF\xFE"))
        return decode(QStringConverter::Utf16LE, QByteArrayView(bytes).sliced(2));
    if (bytes.startsWith("\xFE\xFF"))
        return decode(QStringConverter::Utf16BE, QByteArrayView(bytes).sliced(2));
    // Without a byte-order mark, UTF-8 wins when the whole text decodes without error, as plain
    // ASCII always does.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    // GB18030 is looked up by name and used only when this Qt build provides a decoder for it
    // (isValid()); otherwise the system code page decodes the bytes.
    QStringDecoder gb18030("GB18030", QStringConverter::Flag::Stateless);
    if (gb18030.isValid())
        return gb18030(bytes);
    return decode(QStringConverter::System, bytes);
}

QString defaultVersionInfoUrl()
{
    return QStringLiteral(QM_DEFAULT_UPDATE_URL);
}

QString versionInfoUrl(const QString& explicitUrl)
{
    if (!explicitUrl.isEmpty())
        return explicitUrl;
    const QString fromEnvironment = qEnvironmentVariable("QM_UPDATE_URL");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    // The per-user INI settings file under the program's own organisation and application name.
    const QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("quillometricsmaxi"),
                             QStringLiteral("quillometricsmaxi"));
    const QString fromSettings = settings.value(QStringLiteral("update/url")).toString();
    return fromSettings.isEmpty() ? defaultVersionInfoUrl() : fromSettings;
}

QString resultMessage(Language language, int result, const QString& detail)
{
    QString message = qtext(language, messageId(result));
    if (!detail.isEmpty())
        message += QLatin1Char('\n') + detail;
    return message;
}

QString newVersionMessage(Language language, const QString& info)
{
    return qtext(language, TextId::UpdateNewVersion) + QStringLiteral("\r\n") + info;
}

}  // namespace qm::update
