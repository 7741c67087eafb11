#include "support/http_server.h"

#include <QTcpSocket>
#include <QTimer>

#include <stdexcept>

namespace cw::test {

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
    QTimer::singleShot(a.delay_ms, socket, [socket, a] {
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(a.status) + " Status\r\n";
        reply += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\nConnection: close\r\n";
        for (const auto& [name, value] : a.headers) reply += name + ": " + value + "\r\n";
        reply += "\r\n" + a.body;
        socket->write(reply);
        socket->disconnectFromHost();
    });
}

}  // namespace cw::test
