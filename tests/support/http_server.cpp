/*
 * Accepts connections on a thread of its own, gathers each request up to its blank line, records
 * it and writes the canned answer. An answer goes from serve through a timer to send, then to
 * send_rest once any padding is out, and to end after the body has gone whole, dripped or
 * streamed. HttpServer touches the Serving object only through on_thread, so the answer, the
 * requests and the counters belong to one thread and need no lock. The gzip and refused-address
 * helpers stand apart from the server.
 */
#include "support/http_server.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>

namespace cw::test {

namespace {

constexpr qint64 BLOCK = 64 * 1024;  // of a streamed body, written while the socket has room
constexpr qint64 PAD_LINE = 1024;    // of the padding header lines, each "X-Pad: xx...x\r\n"

// Writes `total` bytes (HttpServer::ENDLESS: without end) through `write`, a block at a time as
// the client takes them, so that what was written shows how much the client read (less what
// the sockets' buffers hold); then calls `done`.
void stream(QTcpSocket* socket, qint64 total, const std::function<void(qint64)>& write,
            const std::function<void()>& done) {
    // Shared, because the connected copy of the lambda and the direct call below must count down
    // the same remainder.
    auto left = std::make_shared<qint64>(total);
    const auto more = [socket, left, write, done] {
        // Stops once a block is waiting and resumes on bytesWritten. A total of 150000 goes out as
        // 65536, 65536 and 18928 bytes; an ENDLESS one is not counted down and stops only with the
        // connection.
        while (*left > 0 && socket->bytesToWrite() < BLOCK && socket->state() == QAbstractSocket::ConnectedState) {
            const qint64 n = std::min(*left, BLOCK);
            write(n);
            if (*left != HttpServer::ENDLESS) *left -= n;
        }
        // The -1 set here keeps `done` from running twice: the slot stays connected, and whatever
        // `done` writes triggers bytesWritten again.
        if (*left == 0) {
            *left = -1;
            done();
        }
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
    // The first write has to be made here, as bytesWritten comes only after something was sent.
    more();
}

}  // namespace

// The server itself, on the server's thread; HttpServer hands it every call.
class Serving : public QObject {
public:
    using Answer = HttpServer::Answer;
    using Framing = HttpServer::Framing;
    Serving();
    quint16 port() const { return server_.serverPort(); }
    Answer answer_;
    std::vector<HttpServer::Request> requests_;
    qint64 written_ = 0;
    qint64 header_written_ = 0;
    int open_ = 0;

private:
    void serve(QTcpSocket* socket);
    void send(QTcpSocket* socket, const Answer& a);
    void write_body(QTcpSocket* socket, const Answer& a, const QByteArray& part);
    void end(QTcpSocket* socket, const Answer& a);
    void send_rest(QTcpSocket* socket, const Answer& a);
    QTcpServer server_;
};

Serving::Serving() {
    // Port 0 lets the system choose a free one, which port() then reads back.
    if (!server_.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("the test server could not listen");
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several pending connections, so all are taken.
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            ++open_;
            connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                --open_;
                // Deleted later, since the socket is still emitting its signal here. Timers and
                // slots tied to the socket go with it.
                socket->deleteLater();
            });
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
        }
    });
}

HttpServer::HttpServer() : anchor_(std::make_unique<QObject>()) {
    thread_.start();
    anchor_->moveToThread(&thread_);
    // Carries a failure back to the calling thread, since an exception must not escape into the
    // other thread's event loop. Serving is built over there so that its sockets belong to that
    // thread.
    bool listening = false;
    on_thread([&] {
        try {
            serving_ = std::make_unique<Serving>();
            port_ = serving_->port();
            listening = true;
        } catch (const std::exception&) {
        }
    });
    if (!listening) {
        // The destructor does not run when a constructor throws, and a QThread must not be
        // destroyed while it runs.
        thread_.quit();
        thread_.wait();
        throw std::runtime_error("the test server could not listen");
    }
}

HttpServer::~HttpServer() {
    // Destroyed on its own thread while the event loop still runs, so this has to come before
    // quit.
    on_thread([this] { serving_.reset(); });
    thread_.quit();
    thread_.wait();
}

void HttpServer::on_thread(const std::function<void()>& f) const {
    // Blocks until `f` has run, which lets callers capture locals by reference. Called from the
    // serving thread itself it would deadlock.
    QMetaObject::invokeMethod(anchor_.get(), f, Qt::BlockingQueuedConnection);
}

QString HttpServer::base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

void HttpServer::answer(Answer a) {
    on_thread([&] { serving_->answer_ = std::move(a); });
}

std::vector<HttpServer::Request> HttpServer::requests() const {
    std::vector<Request> out;
    on_thread([&] { out = serving_->requests_; });
    return out;
}

qint64 HttpServer::body_bytes_written() const {
    qint64 n = 0;
    on_thread([&] { n = serving_->written_; });
    return n;
}

qint64 HttpServer::header_bytes_written() const {
    qint64 n = 0;
    on_thread([&] { n = serving_->header_written_; });
    return n;
}

int HttpServer::open_connections() const {
    int n = 0;
    on_thread([&] { n = serving_->open_; });
    return n;
}

QByteArray gzipped(const QByteArray& data) {
    // qCompress gives a 4-byte length, a 2-byte zlib header, the deflate stream and a 4-byte
    // Adler-32; a gzip member wraps the same stream in its own header and CRC-32 and length.
    const QByteArray zlib = qCompress(data, 9);
    // Drops 4 + 2 bytes in front and 4 behind: of a 30-byte result, the 20 from offset 6 are kept.
    const QByteArray deflate = zlib.mid(6, zlib.size() - 10);
    quint32 crc = 0xffffffffu;
    for (const char byte : data) {
        crc ^= static_cast<quint8>(byte);
        // The subtraction gives all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    crc = ~crc;
    const auto le32 = [](quint32 v) {
        QByteArray out(4, '\0');
        // Lowest byte first, as gzip wants: 0x0102 becomes 02 01 00 00.
        for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xffu);
        return out;
    };
    // The length is given because the header holds zero bytes, which would end a plain C string.
    return QByteArray("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10) + deflate + le32(crc) +
           le32(static_cast<quint32>(data.size()));
}

QString refused_address(const QString& path) {
    QTcpServer gone;
    if (!gone.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("no free port for a refused address");
    const quint16 port = gone.serverPort();
    // Listening made the system pick a port; closing gives it up, so that nothing answers there.
    gone.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port) + path;
}

void Serving::serve(QTcpSocket* socket) {
    // The request so far rides on the socket until its header block is complete.
    QByteArray text = socket->property("request_text").toByteArray() + socket->readAll();
    socket->setProperty("request_text", text);
    const qsizetype end = text.indexOf("\r\n\r\n");
    // Each connection gets one answer. Bytes that arrive after the header block, such as a request
    // body, do not start another.
    if (end < 0 || socket->property("answered").toBool()) return;
    socket->setProperty("answered", true);

    HttpServer::Request request;
    const QList<QByteArray> lines = text.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0) request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
    }
    requests_.push_back(std::move(request));

    // Copied now, so a call to answer() during the delay affects only later requests.
    const Answer a = answer_;
    QTimer::singleShot(a.delay_ms, socket, [this, socket, a] { send(socket, a); });
}

void Serving::send(QTcpSocket* socket, const Answer& a) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + " Status\r\n";
    // The length announced covers both parts: a body of 10 bytes with 1000 streamed gives 1010.
    // With Close neither header is sent.
    if (a.framing == Framing::Length)
        head += "Content-Length: " + QByteArray::number(a.body.size() + a.stream_bytes) + "\r\n";
    if (a.framing == Framing::Chunked) head += "Transfer-Encoding: chunked\r\n";
    head += "Connection: close\r\n";
    for (const auto& [name, value] : a.headers) head += name + ": " + value + "\r\n";
    socket->write(head);
    if (a.header_bytes <= 0) {
        send_rest(socket, a);
        return;
    }
    // In whole lines: a block of the stream is as many lines as it holds.
    const QByteArray line = "X-Pad: " + QByteArray(PAD_LINE - 9, 'p') + "\r\n";
    stream(
        socket, a.header_bytes,
        [this, socket, line](qint64 n) {
            for (qint64 i = 0; i < n; i += PAD_LINE) socket->write(line);
            // Rounded up to whole lines as the loop writes them: 1500 bytes asked for become 2
            // lines, 2048 bytes.
            header_written_ += (n + PAD_LINE - 1) / PAD_LINE * PAD_LINE;
        },
        [this, socket, a] { send_rest(socket, a); });
}

void Serving::send_rest(QTcpSocket* socket, const Answer& a) {
    // The blank line that ends the head; endless padding never gets this far.
    socket->write("\r\n");
    if (a.drip_ms > 0) {
        auto* drip = new QTimer(socket);
        auto next = std::make_shared<qsizetype>(0);
        connect(drip, &QTimer::timeout, socket, [this, socket, a, drip, next] {
            // The end comes one tick after the last byte: a body of 3 takes four ticks. Streamed
            // bytes are not sent on this path.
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
    stream(
        socket, a.stream_bytes, [this, socket, a](qint64 n) { write_body(socket, a, QByteArray(n, 'x')); },
        [this, socket, a] { end(socket, a); });
}

void Serving::write_body(QTcpSocket* socket, const Answer& a, const QByteArray& part) {
    // An empty part must not be written, because a chunk of size 0 would end a chunked body.
    if (part.isEmpty() || socket->state() != QAbstractSocket::ConnectedState) return;
    if (a.framing == Framing::Chunked)
        socket->write(QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n");
    else
        socket->write(part);
    // Counts the body alone, without the chunk sizes and line ends around it.
    written_ += part.size();
}

void Serving::end(QTcpSocket* socket, const Answer& a) {
    if (socket->state() != QAbstractSocket::ConnectedState) return;
    if (a.framing == Framing::Chunked) socket->write("0\r\n\r\n");
    // Bytes still waiting are sent before the connection closes, and the disconnected signal then
    // lowers open_.
    socket->disconnectFromHost();
}

}  // namespace cw::test
