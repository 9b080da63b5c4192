#pragma once
// A small HTTP/1.1 server on loopback for the update tests, run by the test's own event
// loop. Each path has a scripted answer: a status with a body, a redirect, silence, a
// body cut short, or a body that stalls halfway.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

class TestHttpServer : public QObject {
public:
    struct Answer {
        enum class Kind { Full, Silent, CutShort, StallHalfway };
        Kind kind = Kind::Full;
        int status = 200;
        QByteArray body;
        QByteArray location;  // a redirect's target
    };

    TestHttpServer()
    {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            }
        });
        server_.listen(QHostAddress::LocalHost);
    }

    QByteArray url(const QByteArray& path) const
    {
        return "http://127.0.0.1:" + QByteArray::number(server_.serverPort()) + path;
    }
    void serve(const QByteArray& path, Answer answer) { answers_.insert(path, answer); }
    void serveOk(const QByteArray& path, const QByteArray& body) { serve(path, {Answer::Kind::Full, 200, body, {}}); }
    void redirect(const QByteArray& path, const QByteArray& target) { serve(path, {Answer::Kind::Full, 302, {}, target}); }
    // The paths asked for, in order.
    const QList<QByteArray>& requests() const { return requests_; }

private:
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
        if (answer.kind == Answer::Kind::Silent)
            return;  // the connection stays open and nothing comes back
        QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " " + reason(answer.status) + "\r\n";
        if (!answer.location.isEmpty())
            head += "Location: " + answer.location + "\r\n";
        head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n\r\n";
        switch (answer.kind) {
        case Answer::Kind::Full:
            socket->write(head + answer.body);
            break;
        case Answer::Kind::CutShort:
            socket->write(head + answer.body.left(answer.body.size() / 2));
            socket->flush();
            socket->disconnectFromHost();
            break;
        case Answer::Kind::StallHalfway:
            socket->write(head + answer.body.left(answer.body.size() / 2));
            break;
        case Answer::Kind::Silent:
            break;
        }
    }
    static QByteArray reason(int status)
    {
        switch (status) {
        case 200: return "OK";
        case 302: return "Found";
        case 404: return "Not Found";
        default: return "Internal Server Error";
        }
    }

    QTcpServer server_;
    QHash<QByteArray, Answer> answers_;
    QHash<QTcpSocket*, QByteArray> pending_;
    QList<QByteArray> requests_;
};
