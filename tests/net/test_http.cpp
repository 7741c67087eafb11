#include "app/net/http.h"
#include "support/http_server.h"

#include <gtest/gtest.h>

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

TEST(HttpGet, ADripFailsAtTheDeadline) {
    test::HttpServer server;
    server.answer({.body = QByteArray(100, 'd'), .framing = Framing::Chunked, .drip_ms = 1000});
    const net::Outcome outcome = fetch(server, 1000, 1500ms);
    EXPECT_FALSE(outcome.reply);
    EXPECT_EQ(outcome.failure, QStringLiteral("no answer within 1.5 seconds"));
    EXPECT_LT(server.body_bytes_written(), 100);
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

TEST(HttpGet, OnlyHttpAndHttpsAreFetched) {
    for (const char* address : {"ftp://127.0.0.1/feed", "file:///etc/passwd", "data:text/plain,hello", "http:///nohost", ""}) {
        SCOPED_TRACE(address);
        EXPECT_THROW(net::get({.url = QUrl(QString::fromLatin1(address))}), std::invalid_argument);
    }
}

}  // namespace http_tests
