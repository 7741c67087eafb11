#include "support/http_server.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace cw::test {

namespace {
constexpr qint64 BLOCK = 64 * 1024;  // of a streamed body, written while the socket has room
}  // namespace

HttpServer::HttpServer() {
    if (!server_.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("the test server could not listen");
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
        }
    });
}

QString HttpServer::base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

QString refused_address(const QString& path) {
    QTcpServer gone;
    if (!gone.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("no free port for a refused address");
    const quint16 port = gone.serverPort();
    gone.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port) + path;
}

void HttpServer::serve(QTcpSocket* socket) {
    // The request so far rides on the socket until its header block is complete.
    QByteArray text = socket->property("request_text").toByteArray() + socket->readAll();
    socket->setProperty("request_text", text);
    const qsizetype end = text.indexOf("\r\n\r\n");
    if (end < 0 || socket->property("answered").toBool()) return;
    socket->setProperty("answered", true);

    Request request;
    const QList<QByteArray> lines = text.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0) request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
    }
    requests_.push_back(std::move(request));

    const Answer a = answer_;
    QTimer::singleShot(a.delay_ms, socket, [this, socket, a] { send(socket, a); });
}

void HttpServer::send(QTcpSocket* socket, const Answer& a) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + " Status\r\n";
    if (a.framing == Framing::Length)
        head += "Content-Length: " + QByteArray::number(a.body.size() + a.stream_bytes) + "\r\n";
    if (a.framing == Framing::Chunked) head += "Transfer-Encoding: chunked\r\n";
    head += "Connection: close\r\n";
    for (const auto& [name, value] : a.headers) head += name + ": " + value + "\r\n";
    socket->write(head + "\r\n");

    if (a.drip_ms > 0) {
        auto* drip = new QTimer(socket);
        auto next = std::make_shared<qsizetype>(0);
        connect(drip, &QTimer::timeout, socket, [this, socket, a, drip, next] {
            if (*next >= a.body.size()) {
                drip->stop();
                end(socket, a);
                return;
            }
            write_body(socket, a, a.body.mid((*next)++, 1));
        });
        drip->start(a.drip_ms);
        return;
    }
    write_body(socket, a, a.body);
    if (a.stream_bytes <= 0) {
        end(socket, a);
        return;
    }
    // The stream is written a block at a time as the client takes it, so that what was written
    // shows how much the client read (less what the socket buffers hold).
    auto left = std::make_shared<qint64>(a.stream_bytes);
    const auto more = [this, socket, a, left] {
        while (*left > 0 && socket->bytesToWrite() < BLOCK) {
            const qint64 n = std::min(*left, BLOCK);
            write_body(socket, a, QByteArray(n, 'x'));
            *left -= n;
        }
        if (*left == 0) {
            *left = -1;
            end(socket, a);
        }
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, more);
    more();
}

void HttpServer::write_body(QTcpSocket* socket, const Answer& a, const QByteArray& part) {
    if (part.isEmpty() || socket->state() != QAbstractSocket::ConnectedState) return;
    if (a.framing == Framing::Chunked)
        socket->write(QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n");
    else
        socket->write(part);
    written_ += part.size();
}

void HttpServer::end(QTcpSocket* socket, const Answer& a) {
    if (socket->state() != QAbstractSocket::ConnectedState) return;
    if (a.framing == Framing::Chunked) socket->write("0\r\n\r\n");
    socket->disconnectFromHost();
}

}  // namespace cw::test
