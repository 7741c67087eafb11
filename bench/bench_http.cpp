// One good fetch of a 100 KB reply from a server on 127.0.0.1 through the web door, beside
// reading the same bytes from the same server over a plain socket, the two timed in turn: the
// door's own work (its handles, the limits it watches, the head it parses) should stay within
// twice what the connection itself costs.
#include "app/core/memory.h"
#include "app/net/http.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include "support/goals.h"
#include "support/judge.h"
#include "support/summary_main.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

using namespace cw;

namespace {

constexpr std::size_t BODY_BYTES = 100 * 1024;

void write_all(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

// A server on a thread of its own that answers every connection's request with one 100 KB
// reply and closes it.
class Server {
public:
    Server() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("the benchmark's server could not listen");
        port_ = ntohs(address.sin_port);
        reply_ = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                 std::to_string(BODY_BYTES) + "\r\nConnection: close\r\n\r\n" + std::string(BODY_BYTES, 'b');
        thread_ = std::thread([this] { serve(); });
    }
    ~Server() {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }
    std::size_t reply_size() const { return reply_.size(); }

private:
    void serve() {
        while (!stop_) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, static_cast<std::size_t>(n));
            }
            write_all(fd, reply_);
            ::shutdown(fd, SHUT_WR);
            while (::recv(fd, buf, sizeof buf, 0) > 0) {
            }
            ::close(fd);
        }
    }
    int listener_ = -1;
    int port_ = 0;
    std::string reply_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The reference: connect, send the request, read the reply to the server's close into memory
// (the door hands back its body, so the bytes are kept here too).
std::size_t read_from_socket(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    std::string got;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        write_all(fd, "GET /feed HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        char buf[16 * 1024];
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) got.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return got.size();
}

void http_fetch_100k(benchmark::State& state) {
    Server server;
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/feed").arg(server.port()));
    bool right = true;
    bench::alternate(
        state, [&] { right = right && read_from_socket(server.port()) == server.reply_size(); },
        [&] {
            const net::Outcome outcome = net::get({.url = url, .timeout = std::chrono::seconds(10)});
            right = right && outcome.reply && outcome.reply->status == 200 &&
                    static_cast<std::size_t>(outcome.reply->body.size()) == BODY_BYTES;
        });
    if (!right) state.SkipWithError("a fetch or a read did not get the whole reply");
}

BENCHMARK(http_fetch_100k)->Apply([](benchmark::internal::Benchmark* b) { bench::fastest_of_five(b, 0.3); });

class SummaryReporter : public bench::FastestRunsReporter {
public:
    void summary() const {
        const Pair p = pair("http_fetch_100k");
        std::printf("\n%-28s %10s %10s %8s\n", "computation (ms)", "fetch", "socket", "x socket");
        std::printf("%-28s %10.3f %10.3f %7.2fx\n", "one 100 KB fetch", p.subject, p.reference, p.x());
        bench::print_goal("one 100 KB fetch from 127.0.0.1", bench::goals::HTTP_FETCH, p.x());
    }
};

}  // namespace

int main(int argc, char** argv) {
    cw::memory::keep_heap_trimmed();  // as the program does before anything else
    QCoreApplication app(argc, argv);
    return bench::run_with_summary<SummaryReporter>(argc, argv);
}
