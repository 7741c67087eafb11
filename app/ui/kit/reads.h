// Reads of the database off the GUI thread for pages and dialogs: each runs on one of the
// reader threads over that thread's own kept connection, and only a widget's newest read is
// shown.
#pragma once

#include "app/core/db.h"
#include "app/core/progress.h"

#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

class QObject;

namespace cw::ui {

class Task;

namespace detail {

template <typename Read>
auto call_read(Read& read, db::Connection& conn, const Progress& progress) {
    if constexpr (std::is_invocable_v<Read&, db::Connection&, const Progress&>)
        return read(conn, progress);
    else
        return read(conn);
}
template <typename Read>
using read_result_t =
    decltype(call_read(std::declval<Read&>(), std::declval<db::Connection&>(), std::declval<const Progress&>()));

}  // namespace detail

// The reads of one page or dialog, of which only the newest counts. Each runs `read` on a
// reader thread over that thread's own connection to the file `conn` was opened on, kept for
// its next read (so what engines keep on a connection, the replayed stock among it, is reused)
// until the file is replaced; whatever a read leaves open is rolled back, so it holds no lock
// between reads. Its result goes to `fill` on the GUI thread.
//
// A result that arrives after a newer read was started is dropped, and so is every result once
// drop() was called or the receiver is destroyed. The older read is cancelled too: it never
// begins if it has not yet, and a read that takes `(db::Connection&, const cw::Progress&)` and
// polls the token stops at its next step. A read that throws hands its sentence to `failed`
// instead of calling `fill`; nothing reaches the event loop.
//
// `read` must capture nothing of the widget and no GUI-thread connection: copy what it needs
// (a product id, a day) into it. `fill` and `failed` run on the GUI thread and may use the
// widget. Make one as a member of the receiver (a GUI-thread object), and call it on the GUI
// thread.
class NewestRead {
public:
    explicit NewestRead(QObject* receiver);
    ~NewestRead();
    NewestRead(const NewestRead&) = delete;
    NewestRead& operator=(const NewestRead&) = delete;

    template <typename Read, typename Fill>
    void start(const db::Connection& conn, Read read, Fill fill, std::function<void(const QString&)> failed = {}) {
        auto result = std::make_shared<std::optional<detail::read_result_t<Read>>>();
        start_read(
            conn.path(),
            [read = std::move(read), result](db::Connection& worker, const Progress& progress) mutable {
                result->emplace(detail::call_read(read, worker, progress));
            },
            [fill = std::move(fill), result] { fill(**result); }, std::move(failed));
    }

    // Cancels the read on its way, if any; no result of it is shown.
    void drop() noexcept;
    // True while a read is on its way whose result will be shown.
    bool pending() const { return state_->pending; }

private:
    struct State {
        // Counts the reads started; a result carries the count of its read and is shown only
        // while that is still the newest.
        std::uint64_t generation = 0;
        bool pending = false;
    };
    void start_read(const QString& path, std::function<void(db::Connection&, const Progress&)> read,
                    std::function<void()> fill, std::function<void(const QString&)> failed);

    QObject* receiver_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    // The newest read while it is on its way, cancelled when a newer one starts.
    QPointer<Task> task_;
};

}  // namespace cw::ui
