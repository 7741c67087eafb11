#include "app/net/http.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <thread>

namespace cw::net {

namespace {

constexpr int MAX_REDIRECTS = 5;
// How much of a reply may wait unread between two reads of ours.
constexpr qint64 READ_BUFFER = 256 * 1024;
// How often a fetch looks whether its caller cancelled it.
constexpr int CANCEL_POLL_MS = 50;

void check(const Request& request) {
    const QString scheme = request.url.scheme().toLower();
    if (!request.url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        request.url.host().isEmpty())
        throw std::invalid_argument("Only an http or https address naming a host can be fetched.");
    if (request.timeout.count() <= 0) throw std::invalid_argument("The time limit of a fetch must be above 0.");
    if (request.max_bytes <= 0) throw std::invalid_argument("The size cap of a fetch must be above 0.");
}

QString seconds_text(std::chrono::milliseconds ms) {
    return QString::number(static_cast<double>(ms.count()) / 1000.0, 'g', 6);
}

// A manager's destructor waits up to 5 s for its network thread, and that thread does not
// answer while it reads a plain-http header block that keeps coming (its unbuffered socket is
// read a byte at a time for as long as bytes wait). So the manager is let go off the caller's
// path: it leaves the caller's thread and is deleted on a thread of its own.
void let_go(std::unique_ptr<QNetworkAccessManager> manager) {
    manager->moveToThread(nullptr);
    std::thread([m = manager.release()] { delete m; }).detach();
}

}  // namespace

Outcome get(const Request& request) {
    check(request);
    if (request.cancel) request.cancel->check();
    auto manager = std::make_unique<QNetworkAccessManager>();
    // Each fetch stands alone: nothing is kept between calls, and no cookie is sent.
    manager->setCookieJar(nullptr);
    manager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);

    QNetworkRequest req(request.url);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    req.setMaximumRedirectsAllowed(MAX_REDIRECTS);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // The cap below counts decoded bytes as they arrive, so it is the check against a reply that
    // decodes to far more than it was; Qt's own check would end such a reply as an empty answer.
    req.setDecompressedSafetyCheckThreshold(-1);
    for (const auto& [name, value] : request.headers) req.setRawHeader(name, value);

    std::unique_ptr<QNetworkReply> reply(manager->get(req));
    // The body is taken as it arrives and never held beyond the cap, whatever the framing: a
    // chunked or close-delimited reply announces no length, and the progress signal comes
    // too seldom to stop it. A bounded read buffer makes the network thread wait for us.
    reply->setReadBufferSize(std::min<qint64>(request.max_bytes + 1, READ_BUFFER));
    QByteArray body;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QTimer poll;
    bool timed_out = false;
    bool too_large = false;
    bool cancelled = false;
    const auto take = [&] {
        while (!too_large && reply->bytesAvailable() > 0) {
            const qint64 room = request.max_bytes + 1 - body.size();
            body += reply->read(std::min(reply->bytesAvailable(), room));
            if (body.size() > request.max_bytes) {
                too_large = true;
                reply->abort();
            }
        }
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, take);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timed_out = true;
        reply->abort();
    });
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &loop, [&](qint64, qint64 total) {
        if (total > request.max_bytes) {
            too_large = true;
            reply->abort();
        }
    });
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!request.cancel->cancelled()) return;
        cancelled = true;
        reply->abort();
    });
    if (!reply->isFinished()) {
        timer.start(request.timeout);
        if (request.cancel) poll.start(CANCEL_POLL_MS);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    timer.stop();
    poll.stop();
    const bool aborted = timed_out || too_large || cancelled;
    // The reply goes first (it belongs to the manager); a manager whose exchange was cut short
    // is let go off this thread.
    const auto done = [&](Outcome outcome) {
        reply.reset();
        if (aborted) let_go(std::move(manager));
        return outcome;
    };
    if (cancelled) {
        done({});
        throw Cancelled();
    }

    if (timed_out)
        return done({.reply = std::nullopt,
                     .failure = QStringLiteral("no answer within %1 seconds").arg(seconds_text(request.timeout))});
    take();
    if (too_large)
        return done({.reply = std::nullopt,
                     .failure = QStringLiteral("the reply is larger than %1 bytes").arg(request.max_bytes)});
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::InsecureRedirectError || error == QNetworkReply::TooManyRedirectsError)
        return done({.reply = std::nullopt, .failure = QStringLiteral("the server redirected to another address")});
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An HTTP status is the server's answer even when Qt counts it as an error (4xx, 5xx). A 2xx
    // with an error is a reply that broke on its way (a body that does not decode, say).
    const bool answered = (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
                          (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
    if (answered && status >= 300)
        return done({.reply = Reply{.status = status, .body = std::move(body)}, .failure = {}});
    if (error != QNetworkReply::NoError) return done({.reply = std::nullopt, .failure = reply->errorString()});
    return done({.reply = Reply{.status = status, .body = std::move(body)}, .failure = {}});
}

}  // namespace cw::net
