// The protocol's receiver, reached through device-link transactions.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "rigctl/protocol.h"
#include "device/status_log.h"

namespace zelkor {
class DeviceLink;
}

namespace zelkor::rigctl {

// Receiver accesses in the order they were asked for. A plain mutex lets a
// client that just finished take the receiver again before the others and
// starve them for a second at a time under load.
class TurnLock {
public:
    void lock();
    void unlock();

private:
    std::mutex mutex_;
    std::condition_variable turn_;
    std::uint64_t next_ = 0, serving_ = 0;
};

// One per connection, all on one device link. Every transaction runs under
// `deviceLock`, shared by all connections, so that they take turns in
// order, with this connection's log view on the link for its duration.
// `done`, when given, hears within that turn whether each transaction
// succeeded, once its log lines are all in the view.
class DeviceReceiver final : public Receiver {
public:
    using Done = std::function<void(bool succeeded)>;
    DeviceReceiver(DeviceLink& link, TurnLock& deviceLock, LogView* view, Done done = {})
        : link_(link), lock_(deviceLock), view_(view), done_(std::move(done)) {}

    // Reads CMD_GET_FREQ. Receiver absent: RIG_EIO; status 0 (the zero-filled
    // reply of a silent or vanished receiver): RIG_ETIMEOUT; other status:
    // RIG_ERJCTED.
    int GetFrequency(std::uint32_t* hertz) override;
    int SetFrequency(std::uint32_t kilohertz) override;

private:
    // Runs one transaction in this connection's turn and log view, tells
    // `done` before the turn passes on, and returns its result.
    template <typename Transaction>
    auto InTurn(Transaction transaction) -> decltype(transaction());

    DeviceLink& link_;
    TurnLock& lock_;
    LogView* view_;
    Done done_;
};

}  // namespace zelkor::rigctl
