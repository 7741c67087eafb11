#include "app/net/http.h"

#include "app/core/edition.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace cw::net {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int MAX_REDIRECTS = 5;
// The reply's header block, every line counted: far above what a real server sends, and a
// head that keeps coming is refused at it rather than read for the whole time limit.
constexpr qint64 MAX_HEAD_BYTES = 256 * 1024;
// How long a fetch waits on its sockets before it looks again whether its caller cancelled.
constexpr int CANCEL_POLL_MS = 50;

void check(const Request& request) {
    const QString scheme = request.url.scheme().toLower();
    if (!request.url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        request.url.host().isEmpty())
        throw std::invalid_argument("Only an http or https address naming a host can be fetched.");
    if (request.timeout.count() <= 0) throw std::invalid_argument("The time limit of a fetch must be above 0.");
    if (request.max_bytes <= 0) throw std::invalid_argument("The size cap of a fetch must be above 0.");
    for (const auto& [name, value] : request.headers) {
        const bool name_ok = !name.isEmpty() && std::all_of(name.begin(), name.end(), [](char c) {
            return c > 0x20 && c < 0x7f && c != ':';
        });
        const bool value_ok =
            std::none_of(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
        if (!name_ok || !value_ok)
            throw std::invalid_argument("A request header must be a name and a value on one line.");
    }
}

// libcurl's global state is set up once, before the first handle, whichever thread fetches first.
CURLcode global_init() {
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return result;
}

QString seconds_text(std::chrono::milliseconds ms) {
    if (ms.count() == 1000) return QStringLiteral("1 second");
    return QString::number(static_cast<double>(ms.count()) / 1000.0, 'g', 6) + QStringLiteral(" seconds");
}

// What one response of the exchange delivered, filled by the callbacks below.
struct Received {
    CURL* easy = nullptr;
    qint64 cap = 0;
    QByteArray body{};
    qint64 head_bytes = 0;
    bool too_large = false;
    bool head_too_large = false;
};

// Called with the decoded body as it arrives, whatever its framing or encoding: a reply past
// the cap ends the transfer here (a short count is an error to curl), so no more is read.
size_t take_body(char* data, size_t, size_t n, void* user) {
    auto* got = static_cast<Received*>(user);
    if (static_cast<qint64>(n) > got->cap - got->body.size()) {
        got->too_large = true;
        return 0;
    }
    // One allocation of the announced size, rather than a copy at every doubling; a
    // compressed reply's length is only a first guess, and append grows past it.
    if (got->body.isEmpty()) {
        curl_off_t announced = -1;
        curl_easy_getinfo(got->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (announced > 0) got->body.reserve(static_cast<qsizetype>(std::min<qint64>(announced, got->cap)));
    }
    got->body.append(data, static_cast<qsizetype>(n));
    return n;
}

size_t count_head(char*, size_t, size_t n, void* user) {
    auto* got = static_cast<Received*>(user);
    got->head_bytes += static_cast<qint64>(n);
    if (got->head_bytes > MAX_HEAD_BYTES) {
        got->head_too_large = true;
        return 0;
    }
    return n;
}

// Scheme, host and port as curl itself reads the address, so that the check of a redirect's
// origin and the connection curl then makes can never disagree about where it goes.
std::optional<std::string> origin_of(const char* address) {
    CURLU* url = curl_url();
    if (!url) return std::nullopt;
    std::optional<std::string> origin;
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_set(url, CURLUPART_URL, address, 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        std::string text = std::string(scheme) + "://" + host + ":" + port;
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
        origin = std::move(text);
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(url);
    return origin;
}

// One fetch's handles, released in the order curl asks for; the connection, and with it the
// socket, closes when the multi handle is cleaned up.
struct Handles {
    CURLM* multi = curl_multi_init();
    CURL* easy = curl_easy_init();
    curl_slist* headers = nullptr;
    bool added = false;
    Handles() = default;
    Handles(const Handles&) = delete;
    Handles& operator=(const Handles&) = delete;
    ~Handles() {
        if (added) curl_multi_remove_handle(multi, easy);
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
        curl_slist_free_all(headers);
    }
};

// Runs the easy handle's transfer to its end in the multi interface, waiting on its sockets at
// most CANCEL_POLL_MS at a time, so that a cancel is seen even while the server sends nothing.
// Throws Cancelled (the handles' owner then closes the connection).
CURLcode run(Handles& h, const Progress* cancel) {
    if (curl_multi_add_handle(h.multi, h.easy) != CURLM_OK) return CURLE_FAILED_INIT;
    h.added = true;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(h.multi, &running) != CURLM_OK) return CURLE_FAILED_INIT;
        if (running == 0) break;
        if (curl_multi_poll(h.multi, nullptr, 0, CANCEL_POLL_MS, nullptr) != CURLM_OK) return CURLE_FAILED_INIT;
        if (cancel) cancel->check();
    }
    CURLcode result = CURLE_FAILED_INIT;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(h.multi, &left))
        if (message->msg == CURLMSG_DONE && message->easy_handle == h.easy) result = message->data.result;
    curl_multi_remove_handle(h.multi, h.easy);
    h.added = false;
    return result;
}

// curl's error in the plain words a caller puts after its own lead-in.
QString failure_text(CURLcode code, CURL* easy, std::chrono::milliseconds timeout) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return QStringLiteral("no answer within %1").arg(seconds_text(timeout));
        case CURLE_COULDNT_RESOLVE_HOST: return QStringLiteral("the server's name was not found");
        case CURLE_COULDNT_CONNECT: {
            long os_error = 0;
            curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_error);
            return os_error == ECONNREFUSED ? QStringLiteral("Connection refused")
                                            : QStringLiteral("the server could not be reached");
        }
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_INVALIDCERTSTATUS: return QStringLiteral("the certificate was refused");
        case CURLE_SSL_CONNECT_ERROR: return QStringLiteral("the secure connection could not be set up");
        case CURLE_BAD_CONTENT_ENCODING: return QStringLiteral("the reply's body did not decode");
        case CURLE_GOT_NOTHING: return QStringLiteral("the server closed the connection without answering");
        case CURLE_PARTIAL_FILE: return QStringLiteral("the connection closed before the reply was complete");
        case CURLE_RECV_ERROR: return QStringLiteral("the reply could not be read");
        case CURLE_SEND_ERROR: return QStringLiteral("the request could not be sent");
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM: return QStringLiteral("the server's answer was not well-formed HTTP");
        default: return QString::fromUtf8(curl_easy_strerror(code));
    }
}

bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Outcome failed(const QString& why) { return {.reply = std::nullopt, .failure = why}; }

}  // namespace

Outcome get(const Request& request) {
    check(request);
    if (request.cancel) request.cancel->check();
    if (global_init() != CURLE_OK) return failed(QStringLiteral("the web library could not start"));
    const Clock::time_point deadline = Clock::now() + request.timeout;

    Handles h;
    if (!h.multi || !h.easy) return failed(QStringLiteral("the web library could not start"));
    for (const auto& [name, value] : request.headers) {
        // "Name;" is curl's spelling of a header sent with an empty value.
        const QByteArray line = value.isEmpty() ? name + ';' : name + ": " + value;
        curl_slist* more = curl_slist_append(h.headers, line.constData());
        if (!more) return failed(QStringLiteral("the web library could not start"));
        h.headers = more;
    }
    Received got{.easy = h.easy, .cap = request.max_bytes};
    CURL* e = h.easy;
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // Reads of 64 KiB rather than curl's 16: a reply of a few hundred KB (the feeds, the scan
    // log) then takes a few wake-ups of the loop in run() instead of dozens.
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 65536L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Redirects are followed below, one origin check a hop, so the request's headers are only
    // ever handed to curl for an address of the first one's origin.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // No proxy from the environment: the request goes where its address says, as it always has.
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    // Every encoding curl decodes is offered, and the body reaches take_body decoded.
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    // curl keeps its own copy of every text option.
    const QByteArray agent = QByteArray("Copperwynde/") + edition::APP_VERSION;
    curl_easy_setopt(e, CURLOPT_USERAGENT, agent.constData());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, h.headers);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, take_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &got);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, count_head);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &got);

    std::string address = request.url.toEncoded().toStdString();
    const std::optional<std::string> origin = origin_of(address.c_str());
    if (!origin) throw std::invalid_argument("Only an http or https address naming a host can be fetched.");
    for (int hop = 0;; ++hop) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return failed(failure_text(CURLE_OPERATION_TIMEDOUT, e, request.timeout));
        got = Received{.easy = e, .cap = request.max_bytes};
        curl_easy_setopt(e, CURLOPT_URL, address.c_str());
        // What is left of the whole exchange's limit, connect included.
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        const CURLcode code = run(h, request.cancel);
        if (got.too_large)
            return failed(QStringLiteral("the reply is larger than %1 bytes").arg(request.max_bytes));
        if (got.head_too_large)
            return failed(QStringLiteral("the reply's header block is larger than %1 bytes").arg(MAX_HEAD_BYTES));
        if (code != CURLE_OK) return failed(failure_text(code, e, request.timeout));

        long status = 0;
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
        const char* location = nullptr;
        curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &location);
        if (!is_redirect(status) || !location)
            return {.reply = Reply{.status = static_cast<int>(status), .body = std::move(got.body)}, .failure = {}};
        if (origin_of(location) != origin) return failed(QStringLiteral("the server redirected to another address"));
        if (hop == MAX_REDIRECTS) return failed(QStringLiteral("the server redirected too many times"));
        address = location;
    }
}

}  // namespace cw::net
