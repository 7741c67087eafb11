// The one way the engines fetch from the web: a blocking GET on the caller's thread, the same
// on the GUI thread (a dialog's fetch) and on a pool thread (a worker's). It holds its
// connection only while it runs: when it returns, its socket is closed and nothing of it goes on.
//
// What every caller gets without asking: TLS certificates verified (an error is a failure,
// never ignored), redirects followed only to the same scheme, host and port (a request's
// headers, a token among them, never travel to another origin), a time limit on the whole
// exchange and a cap on the size of the reply.
#pragma once

#include "app/core/progress.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

namespace cw::net {

struct Request {
    QUrl url{};                                                // http or https
    std::vector<std::pair<QByteArray, QByteArray>> headers{};  // name, value
    std::chrono::milliseconds timeout{8'000};                  // for the whole exchange
    qint64 max_bytes = 8 * 1024 * 1024;                        // a longer reply (decoded) is a failure
    const Progress* cancel = nullptr;                          // when given and cancelled, the exchange stops
};

// The server's answer, whatever its status: a 401 or a 500 is an answer, not a failure.
struct Reply {
    int status = 0;
    QByteArray body{};
};

// Either the server's reply or, when the exchange failed (no connection, a refused
// certificate, a redirect to another origin, the time limit, the size cap), why, as a
// sentence fragment such as "Connection refused" that a caller puts after its own lead-in.
struct Outcome {
    std::optional<Reply> reply{};
    QString failure{};
};

// Sends one GET and waits for its end, which comes by the time limit whatever the server sends.
// Throws std::invalid_argument for a request that cannot be sent (an address that is not http or
// https, a time limit or cap not above 0), and cw::Cancelled soon after `cancel` is cancelled.
Outcome get(const Request& request);

}  // namespace cw::net
