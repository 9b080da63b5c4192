#pragma once
// One HTTP GET under the update check's rules, on Qt Network, never blocking the
// thread it lives on (the UI thread or qmtool's event loop): every step is a signal.
//
// The answer goes either into memory or into a file in a download folder. A file is
// streamed into a temporary file beside its final name and renamed into place only
// when the whole answer has arrived (QSaveFile); any failure, a cancel or a non-200
// answer removes the temporary and leaves an existing file of that name untouched.
// The whole-buffer save path (files/SaveFile.h) is not used here on purpose: a
// program file of hundreds of megabytes is never held in memory.
//
// Rules: only http and https; redirects only to http or https and at most
// kMaxRedirects times; an answer larger than `maxBytes` is refused (by its announced
// length and by what arrives); only a final status of 200 is accepted (any other, 1xx,
// 204, 206 and a 3xx that is not followed included, is NotAccepted); an answer shorter
// than its announced length is a failure, never a success. TLS errors (a self-signed or
// otherwise untrusted certificate, a wrong host name) are never ignored: such a server
// gets no request (ConnectFailed). Timeouts as the station always had them: connect
// (20 s) plus send (6 s) until the request is out, then receive (6 s) of silence at any
// point, re-armed by every piece that arrives; tests make them short.
//
// Thread contract: create, start, cancel and destroy on one thread with an event loop.
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;
class QTimer;

namespace qm::update {

struct Timeouts {
    std::chrono::milliseconds connect{20000};
    std::chrono::milliseconds send{6000};
    std::chrono::milliseconds receive{6000};
};

inline constexpr int kMaxRedirects = 5;

class HttpTransfer : public QObject {
    Q_OBJECT
public:
    HttpTransfer(QNetworkAccessManager& network, Timeouts timeouts, qint64 maxBytes, QObject* parent = nullptr);
    ~HttpTransfer() override;

    // Fetches `url` into memory (body()).
    void startToMemory(const QString& url);
    // Fetches `url` into `folder`, named after the URL's last path segment (the check
    // of that name happens here too; savedPath() tells where the file went).
    void startToFolder(const QString& url, const QString& folder);
    // Stops the transfer; finished(Cancelled) follows (queued). Nothing is kept.
    void cancel();
    bool running() const { return running_; }

    const QByteArray& body() const { return body_; }
    const QString& savedPath() const { return savedPath_; }

signals:
    // Bytes received so far and the announced total (-1 when unknown).
    void progress(qint64 received, qint64 total);
    // `result`: a code of update::Result; `detail` a one-line reason (may be empty).
    void finished(int result, const QString& detail);

private:
    void start(const QString& url);
    void onRedirected(const QUrl& url);
    void onMetaData();
    void onReadyRead();
    void onFinished();
    void onTimeout();
    void armTimer(std::chrono::milliseconds ms);
    bool acceptAnswerHead();
    // Fails with FileFailed when the target in the download folder is a symbolic link.
    bool refuseLink();
    // "HTTP <status> <reason>" of the current answer.
    QString statusText() const;
    bool store(const QByteArray& bytes);
    // Stops the reply and reports `result` once (queued, so callers never re-enter).
    void fail(int result, const QString& detail);
    void finish(int result, const QString& detail);
    void discardFile();

    QNetworkAccessManager& network_;
    const Timeouts timeouts_;
    const qint64 maxBytes_;
    QPointer<QNetworkReply> reply_;
    QTimer* timer_ = nullptr;
    std::unique_ptr<QSaveFile> file_;  // open while a file download is under way
    QString folder_;                   // empty: into memory
    QString fileName_;
    QString savedPath_;
    QByteArray body_;
    qint64 received_ = 0;
    qint64 announced_ = -1;
    bool headAccepted_ = false;        // status 200 seen, the body may be stored
    bool sent_ = false;                // the request went out
    int redirects_ = 0;
    bool running_ = false;
    int failure_ = 0;                  // the reason an abort was asked for (0: none)
    QString failureDetail_;
};

}  // namespace qm::update
