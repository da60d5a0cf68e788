/*
 * Carries the protocol's frequency calls out as device-link transactions. Each call goes through
 * InTurn, which waits for this connection's turn on the shared TurnLock and puts this connection's
 * log view on the link for the transaction. It tells the done callback the outcome before passing
 * the turn on, and only after that lets the link report open failures. Code maps each
 * transaction's found flag and status to a protocol error code.
 */
#include "rigctl/device_receiver.h"

#include <cstdio>

#include "device/link.h"
#include "device/report.h"
#include "device/transactions.h"

namespace zelkor::rigctl {
namespace {

// Not found gives RIG_EIO, REPLY_OK gives RIG_OK, status 0 gives RIG_ETIMEOUT and any other status
// gives RIG_ERJCTED.
int Code(bool found, std::uint8_t status) {
    if (!found) return RIG_EIO;
    if (status == REPLY_OK) return RIG_OK;
    return status == 0 ? RIG_ETIMEOUT : RIG_ERJCTED;
}

// Swaps a log view in for the lifetime of one transaction.
class ViewScope {
public:
    // The previous view is captured before the swap, so the destructor restores it on every exit
    // path.
    ViewScope(DeviceLink& link, LogView* view) : link_(link), previous_(link.CurrentLogView()) {
        link.SetLogView(view);
    }
    ~ViewScope() { link_.SetLogView(previous_); }
    ViewScope(const ViewScope&) = delete;
    ViewScope& operator=(const ViewScope&) = delete;

private:
    DeviceLink& link_;
    LogView* previous_;
};

}  // namespace

// Each caller draws a ticket from next_ and waits until serving_ equals it, so tickets 0, 1 and 2
// are served in that order.
void TurnLock::lock() {
    std::unique_lock<std::mutex> guard(mutex_);
    const std::uint64_t ticket = next_++;
    turn_.wait(guard, [&] { return serving_ == ticket; });
}

void TurnLock::unlock() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        ++serving_;
    }
    // Every waiter is woken because only the one holding the new serving_ ticket may proceed.
    turn_.notify_all();
}

template <typename Transaction>
auto DeviceReceiver::InTurn(Transaction transaction) -> decltype(transaction()) {
    decltype(transaction()) result;
    {
        std::lock_guard<TurnLock> guard(lock_);
        {
            ViewScope scope(link_, view_);
            result = transaction();
        }
        if (done_) done_(result.Succeeded());
    }
    // A receiver that is there but may not be opened is the operator's to
    // fix: say why on standard error, once per distinct cause.
    link_.ReportOpenFailure(stderr);
    return result;
}

int DeviceReceiver::GetFrequency(std::uint32_t* hertz) {
    const FrequencyReading reading = InTurn([&] { return ReadFrequency(link_); });
    const int code = Code(reading.found, reading.status);
    // hertz is written only on success.
    if (code == RIG_OK) *hertz = reading.hertz;
    return code;
}

int DeviceReceiver::SetFrequency(std::uint32_t kilohertz) {
    const TransactionResult result = InTurn([&] { return SetFrequencyTransaction(link_, kilohertz, nullptr); });
    return Code(result.found, result.status);
}

}  // namespace zelkor::rigctl
