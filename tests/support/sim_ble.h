// What the simulated printers share: answers given later on the event loop, as a Bluetooth
// stack gives them, and a scan that hears a fixed list of printers.
#pragma once

#include "app/devices/ble_transport.h"

#include <QObject>

#include <functional>
#include <optional>
#include <vector>

namespace cw::test {

// Runs `fn` on `context`'s thread once the event loop is back.
inline void post(QObject* context, std::function<void()> fn) {
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

// A scan that hears `sightings` in order and ends, or ends with `error` having heard nothing.
inline void post_scan(QObject* context, std::vector<ble::Sighting> sightings, std::optional<QString> error,
                      std::function<void(const ble::Sighting&)> seen, ble::StatusCallback done) {
    post(context, [sightings = std::move(sightings), error = std::move(error), seen, done] {
        if (!error)
            for (const auto& s : sightings) seen(s);
        done(error);
    });
}

}  // namespace cw::test
