// The platform credential store against a real secret service (tests/support/with_secret_service
// starts one): what is written is read back, on the GUI thread and on a worker, and a cleared
// entry is gone. Built apart from the other suites, since it needs that session around it.
#include "app/net/credentials.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>

using namespace cw;

TEST(KeychainStore, WritesReadsAndClearsOnTheGuiThreadAndOnAWorker) {
    net::KeychainStore store;
    const QString entry = QStringLiteral("test entry");
    store.clear(entry);
    EXPECT_EQ(store.read(entry), std::nullopt);

    store.write(entry, QStringLiteral("s3cr\u00e9t token"));
    EXPECT_EQ(store.read(entry), QStringLiteral("s3cr\u00e9t token"));

    // The launch-time sync reads the token on a pool thread while the window's loop runs.
    std::promise<std::optional<QString>> read;
    std::future<std::optional<QString>> got = read.get_future();
    QThreadPool::globalInstance()->start([&] {
        try {
            net::KeychainStore worker;
            read.set_value(worker.read(entry));
        } catch (...) {
            read.set_exception(std::current_exception());
        }
    });
    while (got.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(got.get(), QStringLiteral("s3cr\u00e9t token"));

    store.write(entry, QStringLiteral("second"));
    EXPECT_EQ(store.read(entry), QStringLiteral("second"));
    store.clear(entry);
    EXPECT_EQ(store.read(entry), std::nullopt);
    store.clear(entry);  // clearing what is not there is no error
}
