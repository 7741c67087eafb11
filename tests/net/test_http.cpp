#include "app/net/http.h"
#include "support/http_server.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace http_tests {

using namespace cw;
using namespace std::chrono_literals;
using Framing = test::HttpServer::Framing;

namespace {

net::Outcome fetch(const test::HttpServer& server, qint64 cap, std::chrono::milliseconds timeout = 8s) {
    return net::get({.url = QUrl(server.base() + "/feed"), .timeout = timeout, .max_bytes = cap});
}

const char* framing_name(Framing f) {
    switch (f) {
        case Framing::Length: return "Content-Length";
        case Framing::Chunked: return "chunked";
        case Framing::Close: return "close-delimited";
    }
    return "?";
}

// A server on a thread of its own, so that it goes on writing while the fetching thread is
// busy elsewhere.
class ServerThread {
public:
    explicit ServerThread(test::HttpServer::Answer answer) {
        thread_.start();
        anchor_.moveToThread(&thread_);
        on_thread([&] {
            server_ = std::make_unique<test::HttpServer>();
            server_->answer(std::move(answer));
            base_ = server_->base();
        });
    }
    ~ServerThread() {
        on_thread([&] { server_.reset(); });
        thread_.quit();
        thread_.wait();
    }
    QString base() const { return base_; }
    qint64 body_bytes_written() {
        qint64 n = 0;
        on_thread([&] { n = server_->body_bytes_written(); });
        return n;
    }

private:
    void on_thread(const std::function<void()>& f) {
        QMetaObject::invokeMethod(&anchor_, f, Qt::BlockingQueuedConnection);
    }
    QThread thread_;
    QObject anchor_;
    std::unique_ptr<test::HttpServer> server_;
    QString base_;
};

}  // namespace

TEST(HttpGet, TheCapHoldsToTheByteWhateverTheFraming) {
    constexpr qint64 CAP = 1000;
    for (const Framing framing : {Framing::Length, Framing::Chunked, Framing::Close}) {
        SCOPED_TRACE(framing_name(framing));
        test::HttpServer server;
        server.answer({.body = QByteArray(CAP, 'a'), .framing = framing});
        const net::Outcome exact = fetch(server, CAP);
        ASSERT_TRUE(exact.reply) << exact.failure.toStdString();
        EXPECT_EQ(exact.reply->status, 200);
        EXPECT_EQ(exact.reply->body, QByteArray(CAP, 'a'));

        server.answer({.body = QByteArray(CAP + 1, 'a'), .framing = framing});
        const net::Outcome over = fetch(server, CAP);
        EXPECT_FALSE(over.reply);
        EXPECT_EQ(over.failure, QStringLiteral("the reply is larger than 1000 bytes"));
    }
}

TEST(HttpGet, AnEndlessReplyIsCutAtTheCapNotReadToItsEnd) {
    // 256 MiB offered past a 256 KiB cap: the client stops taking it near the cap, so the
    // server can hand over no more than what the sockets' buffers hold beyond it.
    constexpr qint64 CAP = 256 * 1024;
    constexpr qint64 OFFERED = qint64{256} * 1024 * 1024;
    for (const Framing framing : {Framing::Chunked, Framing::Close, Framing::Length}) {
        SCOPED_TRACE(framing_name(framing));
        test::HttpServer server;
        server.answer({.framing = framing, .stream_bytes = OFFERED});
        const net::Outcome outcome = fetch(server, CAP, 60s);
        EXPECT_FALSE(outcome.reply);
        EXPECT_EQ(outcome.failure, QStringLiteral("the reply is larger than 262144 bytes"));
        EXPECT_LT(server.body_bytes_written(), 32 * 1024 * 1024);
    }
}

TEST(HttpGet, ASlowReaderHoldsNoMoreThanTheReadBufferAhead) {
    // The fetching thread takes its reads 20 ms apart while the server writes as fast as the
    // connection takes it: what the server could hand over past the cap is the read buffer
    // (256 KiB) and the kernel's socket buffers, not what 20 ms of loopback carry each time.
    constexpr qint64 CAP = 4 * 1024 * 1024;
    constexpr qint64 OFFERED = qint64{1024} * 1024 * 1024;
    ServerThread server({.framing = Framing::Chunked, .stream_bytes = OFFERED});
    QTimer busy;
    QObject::connect(&busy, &QTimer::timeout, [] { QThread::msleep(20); });
    busy.start(0);
    const net::Outcome outcome = net::get({.url = QUrl(server.base() + "/feed"), .timeout = 60s, .max_bytes = CAP});
    busy.stop();
    EXPECT_FALSE(outcome.reply);
    EXPECT_EQ(outcome.failure, QStringLiteral("the reply is larger than 4194304 bytes"));
    EXPECT_LT(server.body_bytes_written() - CAP, qint64{64} * 1024 * 1024);
}

TEST(HttpGet, ADripFailsAtTheDeadline) {
    test::HttpServer server;
    server.answer({.body = QByteArray(100, 'd'), .framing = Framing::Chunked, .drip_ms = 1000});
    const net::Outcome outcome = fetch(server, 1000, 1500ms);
    EXPECT_FALSE(outcome.reply);
    EXPECT_EQ(outcome.failure, QStringLiteral("no answer within 1.5 seconds"));
    EXPECT_LT(server.body_bytes_written(), 100);
}

TEST(HttpGet, AHeadThatNeverEndsOrIsHugeFailsByTheDeadline) {
    for (const qint64 head : {test::HttpServer::ENDLESS, qint64{10} * 1024 * 1024}) {
        SCOPED_TRACE(head);
        test::HttpServer server;
        server.answer({.header_bytes = head});
        QElapsedTimer clock;
        clock.start();
        const net::Outcome outcome = fetch(server, 1000, 2s);
        EXPECT_LE(clock.elapsed(), 2500) << "the deadline and half a second";
        EXPECT_FALSE(outcome.reply);
        EXPECT_EQ(outcome.failure, QStringLiteral("no answer within 2 seconds"));
    }
}

TEST(HttpGet, ARedirectToAnotherOriginIsNotFollowed) {
    test::HttpServer elsewhere;
    elsewhere.answer({.body = "secret page"});
    test::HttpServer server;
    server.answer({.status = 302, .headers = {{"Location", (elsewhere.base() + "/landing").toUtf8()}}});
    const net::Outcome outcome =
        net::get({.url = QUrl(server.base() + "/feed"), .headers = {{"Authorization", "Bearer t0ken"}}});
    EXPECT_FALSE(outcome.reply);
    EXPECT_EQ(outcome.failure, QStringLiteral("the server redirected to another address"));
    EXPECT_TRUE(elsewhere.requests().empty()) << "the other origin never saw the request";

}

TEST(HttpGet, AGzipReplyIsCappedAtItsDecodedSize) {
    constexpr qint64 CAP = 64 * 1024;
    struct Case {
        const char* name;
        qint64 decoded;
        bool fits;
    };
    for (const Case& c : {Case{"exactly the cap", CAP, true}, Case{"a byte over", CAP + 1, false},
                          Case{"a bomb of 4 MiB", 4 * 1024 * 1024, false},
                          Case{"a bomb of 12 MiB", 12 * 1024 * 1024, false}}) {
        SCOPED_TRACE(c.name);
        test::HttpServer server;
        server.answer({.body = test::gzipped(QByteArray(c.decoded, 'z')), .headers = {{"Content-Encoding", "gzip"}}});
        const net::Outcome outcome = fetch(server, CAP, 20s);
        if (c.fits) {
            ASSERT_TRUE(outcome.reply) << outcome.failure.toStdString();
            EXPECT_EQ(outcome.reply->body, QByteArray(c.decoded, 'z'));
        } else {
            EXPECT_FALSE(outcome.reply);
            EXPECT_EQ(outcome.failure, QStringLiteral("the reply is larger than 65536 bytes"));
        }
    }
}

TEST(HttpGet, AGzipBodyThatDoesNotDecodeIsAFailureNotAnAnswer) {
    QByteArray broken = test::gzipped(QByteArray(4096, 'z'));
    broken[12] = static_cast<char>(broken[12] ^ 0x5a);
    test::HttpServer server;
    server.answer({.body = broken, .headers = {{"Content-Encoding", "gzip"}}});
    const net::Outcome outcome = fetch(server, 1 << 20);
    EXPECT_FALSE(outcome.reply);
    EXPECT_TRUE(outcome.failure.startsWith("Decompression failed")) << outcome.failure.toStdString();
}

TEST(HttpGet, ASizeCapOrTimeLimitOfZeroIsRefusedBeforeAnythingIsSent) {
    test::HttpServer server;
    struct Case {
        const char* name;
        std::chrono::milliseconds timeout;
        qint64 cap;
    };
    for (const Case& c : {Case{"a cap of 0", 8s, 0}, Case{"a negative cap", 8s, -1}, Case{"a time limit of 0", 0ms, 1000},
                          Case{"a negative time limit", -5ms, 1000}}) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(fetch(server, c.cap, c.timeout), std::invalid_argument);
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpGet, OnlyHttpAndHttpsAreFetched) {
    for (const char* address : {"ftp://127.0.0.1/feed", "file:///etc/passwd", "data:text/plain,hello", "http:///nohost", ""}) {
        SCOPED_TRACE(address);
        EXPECT_THROW(net::get({.url = QUrl(QString::fromLatin1(address))}), std::invalid_argument);
    }
}

}  // namespace http_tests
