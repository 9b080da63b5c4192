#include "update/HttpTransfer.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>

#include "update/VersionInfo.h"

namespace qm::update {
namespace {

bool isWebScheme(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

}  // namespace

HttpTransfer::HttpTransfer(QNetworkAccessManager& network, Timeouts timeouts, qint64 maxBytes, QObject* parent)
    : QObject(parent), network_(network), timeouts_(timeouts), maxBytes_(maxBytes), timer_(new QTimer(this))
{
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &HttpTransfer::onTimeout);
}

HttpTransfer::~HttpTransfer()
{
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
    }
    discardFile();
}

void HttpTransfer::startToMemory(const QString& url)
{
    folder_.clear();
    start(url);
}

void HttpTransfer::startToFolder(const QString& url, const QString& folder)
{
    folder_ = folder;
    start(url);
}

void HttpTransfer::start(const QString& url)
{
    body_.clear();
    savedPath_.clear();
    fileName_.clear();
    received_ = 0;
    announced_ = -1;
    headAccepted_ = false;
    sent_ = false;
    failure_ = 0;
    failureDetail_.clear();
    redirects_ = 0;
    running_ = true;

    if (url.isEmpty())
        return fail(EmptyUrl, {});
    if (!folder_.isEmpty()) {
        const LocalName name = localFileName(url.toStdString());
        fileName_ = QString::fromStdString(name.name);
        if (name.problem == LocalName::Problem::Empty)
            return fail(EmptyFileName, {});
        if (name.problem == LocalName::Problem::Unsafe)
            return fail(UnsafeFileName, fileName_);  // shown as plain text, as typed
        if (refuseLink())
            return;
    }
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || !isWebScheme(parsed) || parsed.host().isEmpty())
        return fail(BadUrl, url);

    QNetworkRequest request(parsed);
    // Qt follows redirects itself (never from https down to http) and refuses schemes it
    // cannot fetch; onRedirected() holds each one to http/https and counts them.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    reply_ = network_.get(request);
    connect(reply_, &QNetworkReply::redirected, this, &HttpTransfer::onRedirected);
    connect(reply_, &QNetworkReply::requestSent, this, [this] {
        sent_ = true;
        armTimer(timeouts_.receive);
    });
    connect(reply_, &QNetworkReply::metaDataChanged, this, &HttpTransfer::onMetaData);
    connect(reply_, &QNetworkReply::readyRead, this, &HttpTransfer::onReadyRead);
    connect(reply_, &QNetworkReply::finished, this, &HttpTransfer::onFinished);
    armTimer(timeouts_.connect + timeouts_.send);
}

void HttpTransfer::cancel()
{
    if (running_)
        fail(Cancelled, {});
}

void HttpTransfer::armTimer(std::chrono::milliseconds ms)
{
    timer_->start(ms);
}

void HttpTransfer::onRedirected(const QUrl& url)
{
    if (!isWebScheme(url))
        return fail(RedirectRefused, url.toString());
    if (++redirects_ > kMaxRedirects)
        return fail(RedirectRefused, QStringLiteral("more than %1 redirects").arg(kMaxRedirects));
    // A new request goes out: the connect and send bounds apply again.
    sent_ = false;
    armTimer(timeouts_.connect + timeouts_.send);
}

void HttpTransfer::onMetaData()
{
    armTimer(timeouts_.receive);
    if (!headAccepted_)
        acceptAnswerHead();
}

bool HttpTransfer::acceptAnswerHead()
{
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No head yet, an informational one, or a redirect's (redirected() decides on it).
    if (!status.isValid() || status.toInt() / 100 == 1 || status.toInt() / 100 == 3)
        return false;
    if (status.toInt() != 200) {
        fail(NotAccepted, statusText());
        return false;
    }
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    announced_ = length.isValid() ? length.toLongLong() : -1;
    if (announced_ > maxBytes_) {
        fail(TooLarge, QStringLiteral("%1 bytes announced, at most %2 allowed").arg(announced_).arg(maxBytes_));
        return false;
    }
    if (!folder_.isEmpty()) {
        // The body streams into a temporary file beside the target; commit() renames it
        // into place once complete, and dropping the QSaveFile uncommitted removes it.
        // QSaveFile writes to the target of a link, and a link may have been planted
        // since the start (the head can arrive many seconds and redirects later): check
        // again right before opening. After the open the name is fixed and the final
        // rename replaces a link rather than following it.
        if (refuseLink())
            return false;
        savedPath_ = QDir(folder_).filePath(fileName_);
        file_ = std::make_unique<QSaveFile>(savedPath_);
        file_->setDirectWriteFallback(false);
        if (!file_->open(QIODevice::WriteOnly)) {
            fail(FileFailed, savedPath_ + QStringLiteral(": ") + file_->errorString());
            return false;
        }
    }
    headAccepted_ = true;
    return true;
}

QString HttpTransfer::statusText() const
{
    return QStringLiteral("HTTP %1 %2")
        .arg(reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt())
        .arg(reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
}

bool HttpTransfer::refuseLink()
{
    // A link in the download folder could point anywhere: never write through it.
    const QString target = QDir(folder_).filePath(fileName_);
    if (!QFileInfo(target).isSymLink())
        return false;
    fail(FileFailed, target + QStringLiteral(": is a symbolic link"));
    return true;
}

void HttpTransfer::onReadyRead()
{
    if (!running_ || failure_ != 0)
        return;
    armTimer(timeouts_.receive);
    if (!headAccepted_ && !acceptAnswerHead()) {
        if (failure_ == 0)
            reply_->readAll();  // a redirect's own body
        return;
    }
    const QByteArray bytes = reply_->readAll();
    received_ += bytes.size();
    if (received_ > maxBytes_)
        return fail(TooLarge, QStringLiteral("more than %1 bytes").arg(maxBytes_));
    if (!store(bytes))
        return fail(FileFailed, savedPath_ + QStringLiteral(": ") + file_->errorString());
    emit progress(received_, announced_);
}

bool HttpTransfer::store(const QByteArray& bytes)
{
    if (!file_) {
        body_.append(bytes);
        return true;
    }
    return file_->write(bytes) == bytes.size();
}

void HttpTransfer::onFinished()
{
    timer_->stop();
    if (!running_)
        return;
    if (failure_ != 0)
        return finish(failure_, failureDetail_);

    const QNetworkReply::NetworkError error = reply_->error();
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt itself refuses too many redirects and redirects to schemes it cannot fetch.
    const bool redirect = reply_->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid()
                          || status.toInt() / 100 == 3;
    if (error == QNetworkReply::TooManyRedirectsError || error == QNetworkReply::InsecureRedirectError
        || (redirect && error == QNetworkReply::ProtocolUnknownError))
        return finish(RedirectRefused, reply_->errorString());
    // The final answer's status, whatever it is (an informational one, a 304, a 300
    // without a location, 204, 206): anything but 200 is not accepted.
    if (status.isValid() && status.toInt() != 200)
        return finish(NotAccepted, statusText());
    if (error != QNetworkReply::NoError)
        return finish(headAccepted_ ? CutShort : ConnectFailed, reply_->errorString());
    onReadyRead();  // whatever is still buffered (and the head of an empty answer)
    if (failure_ != 0)
        return finish(failure_, failureDetail_);
    if (!headAccepted_ && !acceptAnswerHead())
        return finish(failure_ != 0 ? failure_ : ConnectFailed, failure_ != 0 ? failureDetail_ : QString());
    // An answer shorter than announced is a failure. After a redirect Qt may still
    // report the redirect's own length here; Qt itself reports such an answer that ends
    // early as an error, so this check is only made without a redirect.
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    announced_ = length.isValid() ? length.toLongLong() : -1;
    if (redirects_ == 0 && announced_ >= 0 && received_ != announced_)
        return finish(CutShort, QStringLiteral("%1 of %2 bytes").arg(received_).arg(announced_));
    if (file_ && !file_->commit())
        return finish(FileFailed, savedPath_ + QStringLiteral(": ") + file_->errorString());
    file_.reset();
    finish(Downloaded, savedPath_);
}

void HttpTransfer::onTimeout()
{
    if (!running_)
        return;
    if (failure_ != 0)
        return finish(failure_, failureDetail_);  // the reply did not end after the failure
    // Silence before the answer began is a connection failure; once it began, the
    // answer was cut short.
    fail(headAccepted_ ? CutShort : ConnectFailed,
         sent_ || headAccepted_ ? QStringLiteral("no answer for %1 ms").arg(timeouts_.receive.count())
                                : QStringLiteral("no connection within %1 ms").arg((timeouts_.connect + timeouts_.send).count()));
}

void HttpTransfer::fail(int result, const QString& detail)
{
    if (failure_ != 0 || !running_)
        return;
    failure_ = result;
    failureDetail_ = detail;
    if (!reply_ || !reply_->isRunning())
        return finish(result, detail);
    // finished() follows and reports the failure. The abort waits for the event loop:
    // inside the reply's own signals Qt may still be about to report an HTTP error
    // status, and an abort in between makes it warn. The timer ends the transfer should
    // the reply never finish.
    QMetaObject::invokeMethod(
        reply_,
        [reply = reply_] {
            if (reply && reply->isRunning() && reply->error() == QNetworkReply::NoError)
                reply->abort();
        },
        Qt::QueuedConnection);
    armTimer(timeouts_.receive);
}

void HttpTransfer::finish(int result, const QString& detail)
{
    if (!running_)
        return;
    running_ = false;
    timer_->stop();
    if (result != Downloaded) {
        discardFile();
        body_.clear();
        savedPath_.clear();
    }
    if (reply_) {
        reply_->disconnect(this);
        reply_->deleteLater();
        reply_.clear();
    }
    // Queued: a caller of start() or cancel() never sees the signal inside its call.
    QMetaObject::invokeMethod(
        this, [this, result, detail] { emit finished(result, detail); }, Qt::QueuedConnection);
}

void HttpTransfer::discardFile()
{
    if (file_) {
        file_->cancelWriting();
        file_.reset();  // an uncommitted QSaveFile removes its temporary file
    }
}

}  // namespace qm::update
