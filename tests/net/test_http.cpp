/*
 * Checks net::get against a small HTTP server in the test's own process, looking at both ends of
 * an exchange: the Outcome the caller gets and what the server received or managed to send. A test
 * sets the server's answer first and fetches afterwards. What goes wrong on the network comes back
 * as a sentence in `failure`, compared word for word, so rewording one in the client breaks tests
 * here; unusable arguments and cancels are expected as exceptions. The tests on hostile servers
 * and cancels also compare the process's thread and socket counts from /proc, which ties them to
 * Linux.
 */
#include "app/core/edition.h"
#include "app/net/http.h"
#include "support/http_server.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace http_tests {

using namespace cw;
using namespace std::chrono_literals;
using Framing = test::HttpServer::Framing;

namespace {

// Tests about size keep the default time limit or raise it, so that the cap and not the deadline
// ends the fetch; tests about time pass a short one.
net::Outcome fetch(const test::HttpServer& server, qint64 cap, std::chrono::milliseconds timeout = 8s) {
    return net::get({.url = QUrl(server.base() + "/feed"), .timeout = timeout, .max_bytes = cap});
}

const char* framing_name(Framing f) {
    switch (f) {
        case Framing::Length: return "Content-Length";
        case Framing::Chunked: return "chunked";
        case Framing::Close: return "close-delimited";
    }
    // The switch has no default, so a compiler that warns about unhandled enumerators can point
    // here when Framing grows. This return covers a value outside the three.
    return "?";
}

// What the process holds: its threads and its open sockets.
struct Held {
    int threads = 0;
    int sockets = 0;
};

// Counts entries under /proc/self, so the test's own threads and the in-process server's are
// included. The numbers mean something only as a difference between two calls.
Held held_now() {
    Held held;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++held.threads;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        // A descriptor can be closed between being listed and being read. The error_code form then
        // skips it, where the other overload would throw. The descriptor that the listing itself
        // holds open is no socket and is not counted.
        std::error_code error;
        const auto target = std::filesystem::read_symlink(fd.path(), error);
        // The link of a socket reads like socket:[12345]. Searching backwards from position 0 can
        // match only at the very start, so this is a prefix test.
        if (!error && target.string().rfind("socket:", 0) == 0) ++held.sockets;
    }
    return held;
}

// Whether `done` comes true within `limit`, looked at every 10 ms.
bool within(std::chrono::milliseconds limit, const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    // The condition is looked at before the clock, so it is tried at least once and once more
    // after the last sleep. With a limit of 500 ms, a look at 495 ms is followed by one at about
    // 505 ms before the answer is false.
    while (!done()) {
        if (clock.elapsed() > limit.count()) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// After a call has returned: within half a second the server sees its connection closed, and
// the process holds no more threads or sockets than `before` (the server's side of the
// connection is a socket of this process too, so it is counted once the server let it go).
void expect_nothing_left(const test::HttpServer& server, const Held& before) {
    EXPECT_TRUE(within(500ms, [&] { return server.open_connections() == 0; })) << "the server still has a connection";
    // Declared outside the lambda so that the failure message shows the last sample taken. Fewer
    // threads or sockets than before also pass, since something older may have ended in the
    // meantime.
    Held after;
    EXPECT_TRUE(within(500ms, [&] {
        after = held_now();
        return after.threads <= before.threads && after.sockets <= before.sockets;
    })) << "threads " << before.threads << " -> " << after.threads << ", sockets " << before.sockets << " -> "
        << after.sockets;
}

}  // namespace

TEST(HttpGet, TheCapHoldsToTheByteWhateverTheFraming) {
    constexpr qint64 CAP = 1000;
    // Content-Length announces the size up front, chunked framing gives it piece by piece, and a
    // close-delimited body shows it only by ending. A cap that trusted the announced length would
    // hold for the first alone.
    for (const Framing framing : {Framing::Length, Framing::Chunked, Framing::Close}) {
        SCOPED_TRACE(framing_name(framing));
        test::HttpServer server;
        server.answer({.body = QByteArray(CAP, 'a'), .framing = framing});
        const net::Outcome exact = fetch(server, CAP);
        ASSERT_TRUE(exact.reply) << exact.failure.toStdString();
        EXPECT_EQ(exact.reply->status, 200);
        EXPECT_EQ(exact.reply->body, QByteArray(CAP, 'a'));

        // One byte past the cap is the smallest body that must fail, and 1000 bytes passed just
        // above, so the cap is inclusive. The failure names the cap, not the size of the reply.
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
        // Bytes written include those still lying in socket buffers, so the bound cannot be the
        // cap itself. 32 MiB is an eighth of the 256 MiB offered: ample for buffers, yet far below
        // what a client reading to the end would draw.
        EXPECT_LT(server.body_bytes_written(), 32 * 1024 * 1024);
    }
}

TEST(HttpGet, AReplyOfferedFasterThanItIsTakenIsReadNoFurtherThanTheCap) {
    // The server writes as fast as the connection takes it: what it could hand over past the
    // cap is what the kernel's socket buffers hold, not the rest of the gigabyte.
    constexpr qint64 CAP = 4 * 1024 * 1024;
    constexpr qint64 OFFERED = qint64{1024} * 1024 * 1024;
    test::HttpServer server;
    server.answer({.framing = Framing::Chunked, .stream_bytes = OFFERED});
    const net::Outcome outcome = net::get({.url = QUrl(server.base() + "/feed"), .timeout = 60s, .max_bytes = CAP});
    EXPECT_FALSE(outcome.reply);
    EXPECT_EQ(outcome.failure, QStringLiteral("the reply is larger than 4194304 bytes"));
    // The cap is taken off first, so the 64 MiB bound what went out beyond it: at most 68 MiB in
    // all, out of 1024 MiB offered.
    EXPECT_LT(server.body_bytes_written() - CAP, qint64{64} * 1024 * 1024);
}

TEST(HttpGet, ADripFailsAtTheDeadline) {
    test::HttpServer server;
    server.answer({.body = QByteArray(100, 'd'), .framing = Framing::Chunked, .drip_ms = 1000});
    // The limit covers the whole fetch, not the silence between bytes. The gaps here last 1
    // second, so an idle timer of 1.5 seconds restarted by each byte would not fire, and the 100
    // bytes would take well over a minute.
    const net::Outcome outcome = fetch(server, 1000, 1500ms);
    EXPECT_FALSE(outcome.reply);
    EXPECT_EQ(outcome.failure, QStringLiteral("no answer within 1.5 seconds"));
    EXPECT_LT(server.body_bytes_written(), 100);
}

TEST(HttpGet, AHeadThatNeverEndsOrIsHugeIsRefusedBySizeBeforeTheDeadline) {
    for (const qint64 head : {test::HttpServer::ENDLESS, qint64{10} * 1024 * 1024}) {
        SCOPED_TRACE(head);
        test::HttpServer server;
        server.answer({.header_bytes = head});
        QElapsedTimer clock;
        clock.start();
        const net::Outcome outcome = fetch(server, 1000, 2s);
        EXPECT_LE(clock.elapsed(), 2500) << "the deadline and half a second";
        EXPECT_FALSE(outcome.reply);
        // The header block has a limit of its own, apart from max_bytes: the cap passed here is
        // 1000, yet the failure names 262144.
        EXPECT_EQ(outcome.failure, QStringLiteral("the reply's header block is larger than 262144 bytes"));
        EXPECT_LT(server.header_bytes_written(), 32 * 1024 * 1024) << "the head is not read to the deadline";
    }
}

TEST(HttpGet, ARedirectToAnotherOriginIsNotFollowed) {
    test::HttpServer elsewhere;
    elsewhere.answer({.body = "secret page"});
    test::HttpServer server;
    const QString port = QString::number(server.port());
    for (const QString& location :
         {elsewhere.base() + "/landing", "https://127.0.0.1:" + port + "/feed", "http://localhost:" + port + "/feed",
          "ftp://127.0.0.1:" + port + "/feed", "//127.0.0.1:" + QString::number(elsewhere.port()) + "/landing"}) {
        SCOPED_TRACE(location.toStdString());
        server.answer({.status = 302, .headers = {{"Location", location.toUtf8()}}});
        // The request carries a credential, which is what a followed redirect would hand to the
        // other origin.
        const net::Outcome outcome =
            net::get({.url = QUrl(server.base() + "/feed"), .headers = {{"Authorization", "Bearer t0ken"}}});
        EXPECT_FALSE(outcome.reply);
        EXPECT_EQ(outcome.failure, QStringLiteral("the server redirected to another address"));
    }
    EXPECT_TRUE(elsewhere.requests().empty()) << "the other origin never saw the request";
}

TEST(HttpGet, RedirectsWithinTheOriginAreFollowedWithTheHeadersAFewTimesOver) {
    // Every answer sends the fetch back to the same server: the first request and five
    // redirects, each with the caller's headers and the program's name, and then a failure.
    test::HttpServer server;
    for (const int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        server.answer({.status = status, .headers = {{"Location", "/again?n=1"}}});
        // One server serves all five statuses and its list of requests keeps growing, so each
        // round looks only at what came after this mark.
        const std::size_t before = server.requests().size();
        const net::Outcome outcome =
            net::get({.url = QUrl(server.base() + "/feed"), .headers = {{"Authorization", "Bearer t0ken"}}});
        EXPECT_FALSE(outcome.reply);
        EXPECT_EQ(outcome.failure, QStringLiteral("the server redirected too many times"));
        const auto requests = server.requests();
        // One first request and five redirects make 6. This is an ASSERT because the lines below
        // index into the list.
        ASSERT_EQ(requests.size() - before, 6U);
        EXPECT_EQ(requests[before].target, "/feed");
        for (std::size_t i = before; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i].method, "GET");
            EXPECT_EQ(requests[i].headers.at("authorization"), "Bearer t0ken");
            EXPECT_EQ(requests[i].headers.at("user-agent"), QByteArray("Copperwynde/") + edition::APP_VERSION);
        }
        EXPECT_EQ(requests.back().target, "/again?n=1");
    }
    // A 3xx without an address to go to is the server's answer.
    server.answer({.status = 304});
    const net::Outcome outcome = net::get({.url = QUrl(server.base() + "/feed")});
    ASSERT_TRUE(outcome.reply) << outcome.failure.toStdString();
    EXPECT_EQ(outcome.reply->status, 304);
}

TEST(HttpGet, AGzipReplyIsCappedAtItsDecodedSize) {
    constexpr qint64 CAP = 64 * 1024;
    struct Case {
        const char* name;
        qint64 decoded;
        bool fits;
    };
    // Deflate can shrink a run of one repeated byte about a thousandfold, so 12 MiB may travel as
    // some 12 KiB, well under the 64 KiB cap. Counting the bytes on the wire would let the bombs
    // through; the cap has to count what comes out of the decoder.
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
    // A gzip header without optional fields is 10 bytes long, so byte 12 lies in the compressed
    // data: the body still looks like gzip and fails only while decoding. The exclusive-or with a
    // value other than zero is sure to change the byte.
    broken[12] = static_cast<char>(broken[12] ^ 0x5a);
    test::HttpServer server;
    server.answer({.body = broken, .headers = {{"Content-Encoding", "gzip"}}});
    const net::Outcome outcome = fetch(server, 1 << 20);
    EXPECT_FALSE(outcome.reply);
    EXPECT_EQ(outcome.failure, QStringLiteral("the reply's body did not decode"));
}

TEST(HttpGet, ASizeCapOrTimeLimitOfZeroIsRefusedBeforeAnythingIsSent) {
    test::HttpServer server;
    struct Case {
        const char* name;
        std::chrono::milliseconds timeout;
        qint64 cap;
    };
    // A negative cap or limit is refused like zero, so -1 cannot be used to mean unlimited.
    for (const Case& c : {Case{"a cap of 0", 8s, 0}, Case{"a negative cap", 8s, -1}, Case{"a time limit of 0", 0ms, 1000},
                          Case{"a negative time limit", -5ms, 1000}}) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(fetch(server, c.cap, c.timeout), std::invalid_argument);
    }
    // A header that would end early and start another of the server's choosing.
    for (const auto& header : std::vector<std::pair<QByteArray, QByteArray>>{
             {"X-Token", "t0ken\r\nX-Admin: 1"}, {"X-Token", QByteArray("t0\0ken", 6)}, {"X-Bad Name", "1"}, {"", "1"}}) {
        SCOPED_TRACE(header.first.toStdString());
        EXPECT_THROW(net::get({.url = QUrl(server.base() + "/feed"), .headers = {header}}), std::invalid_argument);
    }
    // A token cancelled before the call counts as well: the fetch throws Cancelled without sending
    // anything, which the empty request list below confirms for this and for each refusal above.
    Progress cancelled;
    cancelled.cancel();
    EXPECT_THROW(net::get({.url = QUrl(server.base() + "/feed"), .cancel = &cancelled}), Cancelled);
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpGet, OnlyHttpAndHttpsAreFetched) {
    // The last two fail for something other than a foreign scheme: one is http without a host, the
    // other is an empty address.
    for (const char* address : {"ftp://127.0.0.1/feed", "file:///etc/passwd", "data:text/plain,hello", "http:///nohost", ""}) {
        SCOPED_TRACE(address);
        EXPECT_THROW(net::get({.url = QUrl(QString::fromLatin1(address))}), std::invalid_argument);
    }
}

TEST(HttpGet, ANameWithoutListenerIsRefusedInPlainWords) {
    const net::Outcome outcome = net::get({.url = QUrl(test::refused_address("/feed"))});
    EXPECT_FALSE(outcome.reply);
    // A refusal by the network is an Outcome, not an exception. The certificate test below waits
    // on this same text to tell when its server has started to listen.
    EXPECT_EQ(outcome.failure, QStringLiteral("Connection refused"));
}

TEST(HttpGet, AHostileServerIsLeftByTheLimitAndLeavesNothingBehind) {
    struct Case {
        const char* name;
        test::HttpServer::Answer answer;
        std::chrono::milliseconds limit;
        qint64 cap;
        // The time in the sentence follows the limit: 1500 ms reads as 1.5 seconds, and 1000 ms as
        // 1 second in the singular.
        const char* failure;
    };
    const Case cases[] = {
        {"a head that never ends", {.header_bytes = test::HttpServer::ENDLESS}, 2s, 1000,
         "the reply's header block is larger than 262144 bytes"},
        {"a head of 10 MB", {.header_bytes = qint64{10} * 1024 * 1024}, 2s, 1000,
         "the reply's header block is larger than 262144 bytes"},
        {"a byte a second",
         {.body = QByteArray(100, 'd'), .framing = Framing::Chunked, .drip_ms = 1000},
         1500ms,
         1000,
         "no answer within 1.5 seconds"},
        {"a gzip bomb",
         {.body = test::gzipped(QByteArray(12 * 1024 * 1024, 'z')), .headers = {{"Content-Encoding", "gzip"}}},
         2s,
         64 * 1024,
         "the reply is larger than 65536 bytes"},
        {"a server that says nothing", {.delay_ms = 60'000}, 1s, 1000, "no answer within 1 second"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::HttpServer server;
        server.answer(c.answer);
        // Taken once the server runs, so its own threads and sockets belong to the base line.
        // `before` is renewed for each call, and a count creeping up between calls would raise it
        // too; `first` stays fixed and shows such a drift after three calls.
        const Held first = held_now();
        for (int call = 0; call < 3; ++call) {
            SCOPED_TRACE(call);
            const Held before = held_now();
            QElapsedTimer clock;
            clock.start();
            const net::Outcome outcome = fetch(server, c.cap, c.limit);
            EXPECT_LE(clock.elapsed(), c.limit.count() + 500) << "the limit and half a second";
            EXPECT_FALSE(outcome.reply);
            EXPECT_EQ(outcome.failure, QString::fromUtf8(c.failure));
            expect_nothing_left(server, before);
        }
        expect_nothing_left(server, first);
        // One request per call: a fetch that failed is not tried again behind the caller's back.
        EXPECT_EQ(server.requests().size(), 3U);
    }
}

TEST(HttpGet, ACancelEndsTheFetchAtOnceAndLeavesNothingBehind) {
    struct Case {
        const char* name;
        test::HttpServer::Answer answer;
    };
    const Case cases[] = {
        {"a server that says nothing", {.delay_ms = 60'000}},
        {"a byte a second", {.body = QByteArray(100, 'd'), .framing = Framing::Chunked, .drip_ms = 1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::HttpServer server;
        server.answer(c.answer);
        const Held first = held_now();
        for (int call = 0; call < 3; ++call) {
            SCOPED_TRACE(call);
            Progress progress;
            std::atomic<qint64> cancelled_at{-1};
            QElapsedTimer clock;
            clock.start();
            // Counted before the canceller thread exists. Counted later, that thread would be part
            // of the base line and could hide one left behind by the fetch.
            const Held before = held_now();
            std::thread canceller([&] {
                std::this_thread::sleep_for(400ms);
                // Noted just before the cancel, so the delay measured below can come out slightly
                // too long but not too short.
                cancelled_at = clock.elapsed();
                progress.cancel();
            });
            EXPECT_THROW(net::get({.url = QUrl(server.base() + "/feed"), .timeout = 30s, .cancel = &progress}),
                         Cancelled);
            const qint64 returned_at = clock.elapsed();
            // The canceller uses `progress` and `clock` of this round, so it has to end before
            // they go out of scope, and before the threads are counted. The return time is read
            // ahead of the join so that waiting here does not add to it.
            canceller.join();
            EXPECT_GE(cancelled_at.load(), 0);
            EXPECT_LE(returned_at - cancelled_at.load(), 400) << "a cancel is seen between two short waits";
            expect_nothing_left(server, before);
        }
        expect_nothing_left(server, first);
    }
}

TEST(HttpGet, ACertificateNoAuthorityVouchesForIsRefused) {
    // A real TLS server with a self-signed certificate for 127.0.0.1.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString key = dir.filePath("key.pem");
    const QString cert = dir.filePath("cert.pem");
    QProcess make;
    make.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                           "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert});
    ASSERT_TRUE(make.waitForFinished(60'000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    // Port 0 lets the system choose a free port. The probe has to be closed again before the TLS
    // server can bind the same number.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    QProcess tls;
    tls.start("openssl", {"s_server", "-quiet", "-accept", QString::number(port), "-cert", cert, "-key", key, "-www"});
    ASSERT_TRUE(tls.waitForStarted());
    const QString address = QStringLiteral("https://127.0.0.1:%1/").arg(port);
    net::Outcome outcome;
    // A started process does not yet listen. The fetch is repeated while the connection is
    // refused, and the first other outcome is the one examined below.
    ASSERT_TRUE(within(10s, [&] {
        outcome = net::get({.url = QUrl(address), .timeout = 5s});
        return outcome.failure != QStringLiteral("Connection refused");
    }));
    EXPECT_FALSE(outcome.reply);
    EXPECT_EQ(outcome.failure, QStringLiteral("the certificate was refused"));
    // The TLS server runs until it is killed; waiting for its end lets the QProcess be destroyed
    // without a process still running.
    tls.kill();
    tls.waitForFinished();
}

}  // namespace http_tests
