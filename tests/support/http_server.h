// A small HTTP/1.1 server on 127.0.0.1 for tests of the network fetches: it answers every
// request with one canned reply and records what each request sent. It lives on the test's
// thread and is served while a blocking fetch waits in its local event loop.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace cw::test {

class HttpServer : public QObject {
public:
    // How the body's end is told: a Content-Length, chunks, or the connection's close.
    enum class Framing { Length, Chunked, Close };
    struct Answer {
        int status = 200;
        QByteArray body{};
        std::vector<std::pair<QByteArray, QByteArray>> headers{};
        int delay_ms = 0;  // how long the server waits before it answers
        Framing framing = Framing::Length;
        qint64 stream_bytes = 0;  // after the body, this many more, written as the client reads
        int drip_ms = 0;          // above 0: the body goes one byte at a time, this far apart
        // Above 0: after the status line, header lines of this many bytes, written as the client
        // reads, before the head ends (ENDLESS: it never ends).
        qint64 header_bytes = 0;
    };
    static constexpr qint64 ENDLESS = std::numeric_limits<qint64>::max();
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
    // Body bytes handed to the connections so far, of every answer.
    qint64 body_bytes_written() const { return written_; }
    // Padding header bytes handed to the connections so far, of every answer.
    qint64 header_bytes_written() const { return header_written_; }
    // Connections accepted and not yet closed by either side.
    int open_connections() const { return open_; }

private:
    void serve(class QTcpSocket* socket);
    void send(class QTcpSocket* socket, const Answer& a);
    void write_body(class QTcpSocket* socket, const Answer& a, const QByteArray& part);
    void end(class QTcpSocket* socket, const Answer& a);
    void stream_headers(class QTcpSocket* socket, const Answer& a);
    void send_rest(class QTcpSocket* socket, const Answer& a);
    QTcpServer server_;
    Answer answer_;
    std::vector<Request> requests_;
    qint64 written_ = 0;
    qint64 header_written_ = 0;
    int open_ = 0;
};

// `data` as a gzip member (Content-Encoding: gzip), compressed by Qt's zlib.
QByteArray gzipped(const QByteArray& data);

// "http://127.0.0.1:<port><path>" of a port that was free a moment ago and has no listener:
// a connection to it is refused.
QString refused_address(const QString& path = {});

}  // namespace cw::test
