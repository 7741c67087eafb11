// A small HTTP/1.1 server on 127.0.0.1 for tests of the network fetches: it answers every
// request with one canned reply and records what each request sent. It serves on a thread of
// its own, so a fetch that blocks the test's thread (as every fetch does) is answered all the
// same; every call below waits for that thread to carry it out.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThread>

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace cw::test {

class Serving;

class HttpServer {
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
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;
    quint16 port() const { return port_; }
    // "http://127.0.0.1:<port>"
    QString base() const;
    // The answer to every request that arrives from now on.
    void answer(Answer a);
    // What the requests so far sent, in their order.
    std::vector<Request> requests() const;
    // Body bytes handed to the connections so far, of every answer.
    qint64 body_bytes_written() const;
    // Padding header bytes handed to the connections so far, of every answer.
    qint64 header_bytes_written() const;
    // Connections accepted and not yet closed by either side.
    int open_connections() const;

private:
    void on_thread(const std::function<void()>& f) const;
    QThread thread_;
    std::unique_ptr<QObject> anchor_;
    std::unique_ptr<Serving> serving_;
    quint16 port_ = 0;
};

// `data` as a gzip member (Content-Encoding: gzip), compressed by Qt's zlib.
QByteArray gzipped(const QByteArray& data);

// "http://127.0.0.1:<port><path>" of a port that was free a moment ago and has no listener:
// a connection to it is refused.
QString refused_address(const QString& path = {});

}  // namespace cw::test
