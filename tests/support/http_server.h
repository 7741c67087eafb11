// A small HTTP/1.1 server on 127.0.0.1 for tests of the network fetches: it answers every
// request with one canned reply and records what each request sent. It lives on the test's
// thread and is served while a blocking fetch waits in its local event loop.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <map>
#include <utility>
#include <vector>

namespace cw::test {

class HttpServer : public QObject {
public:
    struct Answer {
        int status = 200;
        QByteArray body{};
        std::vector<std::pair<QByteArray, QByteArray>> headers{};
        int delay_ms = 0;  // how long the server waits before it answers
    };
    struct Request {
        QByteArray method{};
        QByteArray target{};                         // the path with its query
        std::map<QByteArray, QByteArray> headers{};  // names in lower case
    };

    HttpServer();  // listening on a free port of 127.0.0.1
    quint16 port() const { return server_.serverPort(); }
    // "http://127.0.0.1:<port>"
    QString base() const;
    void answer(Answer a) { answer_ = std::move(a); }
    const std::vector<Request>& requests() const { return requests_; }

private:
    void serve(class QTcpSocket* socket);
    QTcpServer server_;
    Answer answer_;
    std::vector<Request> requests_;
};

// "http://127.0.0.1:<port><path>" of a port that was free a moment ago and has no listener:
// a connection to it is refused.
QString refused_address(const QString& path = {});

}  // namespace cw::test
