#pragma once
// A small HTTP/1.1 server on loopback for the update tests, run by the test's own event
// loop. Each path has a scripted answer: a status with a body, a redirect, silence, a
// body cut short, a body that stalls halfway, a body that trickles in small chunks, or
// an answer held back until the test releases it. With a certificate and key it speaks
// HTTPS instead (a self-signed certificate the client must refuse).
#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

class TestHttpServer : public QObject {
public:
    struct Answer {
        enum class Kind { Full, Silent, CutShort, StallHalfway, Trickle, Held };
        Kind kind = Kind::Full;
        int status = 200;
        QByteArray body;
        QByteArray location;  // a redirect's target
    };
    // Trickle: the body in this many chunks, one every `trickleGapMs`.
    static constexpr int kTrickleChunks = 16;
    int trickleGapMs = 200;

    TestHttpServer() : server_(std::make_unique<QTcpServer>()) { listen(); }
    // HTTPS with the certificate and key in these PEM files.
    TestHttpServer(const QString& certificatePem, const QString& keyPem)
    {
        auto tls = std::make_unique<QSslServer>();
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        QFile cert(certificatePem);
        QFile key(keyPem);
        if (cert.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly)) {
            config.setLocalCertificate(QSslCertificate(cert.readAll()));
            config.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
        }
        tls->setSslConfiguration(config);
        connect(tls.get(), &QSslServer::startedEncryptionHandshake, this, [this] { ++handshakes_; });
        server_ = std::move(tls);
        scheme_ = "https";
        listen();
    }

    QByteArray url(const QByteArray& path) const
    {
        return scheme_ + "://127.0.0.1:" + QByteArray::number(server_->serverPort()) + path;
    }
    void serve(const QByteArray& path, Answer answer) { answers_.insert(path, answer); }
    void serveOk(const QByteArray& path, const QByteArray& body) { serve(path, {Answer::Kind::Full, 200, body, {}}); }
    void redirect(const QByteArray& path, const QByteArray& target) { serve(path, {Answer::Kind::Full, 302, {}, target}); }
    // Sends the answers held back so far.
    void release()
    {
        for (const auto& [socket, answer] : std::as_const(held_))
            if (socket)
                socket->write(head(answer) + answer.body);
        held_.clear();
    }
    // The paths asked for, in order.
    const QList<QByteArray>& requests() const { return requests_; }
    // TLS handshakes a client began (HTTPS only).
    int handshakes() const { return handshakes_; }

private:
    void listen()
    {
        connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* socket = server_->nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            }
        });
        server_->listen(QHostAddress::LocalHost);
    }

    void onReadyRead(QTcpSocket* socket)
    {
        QByteArray& buffer = pending_[socket];
        buffer += socket->readAll();
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        buffer.remove(0, end + 4);
        const QByteArray path = requestLine.value(1);
        requests_ << path;
        const auto it = answers_.constFind(path);
        const Answer answer = it == answers_.constEnd() ? Answer{Answer::Kind::Full, 404, "not here", {}} : *it;
        switch (answer.kind) {
        case Answer::Kind::Full:
            socket->write(head(answer) + answer.body);
            break;
        case Answer::Kind::Silent:
            break;  // the connection stays open and nothing comes back
        case Answer::Kind::CutShort:
            socket->write(head(answer) + answer.body.left(answer.body.size() / 2));
            socket->flush();
            socket->disconnectFromHost();
            break;
        case Answer::Kind::StallHalfway:
            socket->write(head(answer) + answer.body.left(answer.body.size() / 2));
            break;
        case Answer::Kind::Trickle:
            trickle(socket, answer);
            break;
        case Answer::Kind::Held:
            held_.append({QPointer<QTcpSocket>(socket), answer});
            break;
        }
    }
    // The head at once, then the body a chunk at a time: never silent for long, but
    // longer in total than any silence the client allows.
    void trickle(QTcpSocket* socket, const Answer& answer)
    {
        socket->write(head(answer));
        const qsizetype chunk = (answer.body.size() + kTrickleChunks - 1) / kTrickleChunks;
        auto* timer = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, socket, [socket, timer, sent, chunk, body = answer.body] {
            socket->write(body.mid(*sent, chunk));
            *sent += chunk;
            if (*sent >= body.size())
                timer->stop();
        });
        timer->start(trickleGapMs);
    }
    static QByteArray head(const Answer& answer)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " " + reason(answer.status) + "\r\n";
        if (!answer.location.isEmpty())
            head += "Location: " + answer.location + "\r\n";
        return head + "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n\r\n";
    }
    static QByteArray reason(int status)
    {
        switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 206: return "Partial Content";
        case 300: return "Multiple Choices";
        case 302: return "Found";
        case 304: return "Not Modified";
        case 404: return "Not Found";
        default: return "Whatever";
        }
    }

    std::unique_ptr<QTcpServer> server_;
    QByteArray scheme_ = "http";
    QHash<QByteArray, Answer> answers_;
    QHash<QTcpSocket*, QByteArray> pending_;
    QList<QByteArray> requests_;
    QList<std::pair<QPointer<QTcpSocket>, Answer>> held_;
    int handshakes_ = 0;
};
