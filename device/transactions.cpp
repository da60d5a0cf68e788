#include "device/transactions.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "device/discovery.h"
#include "device/link.h"

namespace zelkor {
namespace {

using Clock = LinkClock;

constexpr int kSpinUs = 50;

// By hand: std::to_wstring goes through the wide printf, whose first use in
// a while costs more than the rest of a log line.
std::wstring Number(unsigned value) {
    wchar_t digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    } while (value != 0);
    return std::wstring(std::make_reverse_iterator(digits + count), std::make_reverse_iterator(digits));
}

// Hertz as kilohertz: "145000", or "145001.450" when not whole.
std::wstring Kilohertz(std::uint32_t hertz) {
    if (hertz % 1000 == 0) return Number(hertz / 1000);
    const std::wstring part = Number(1000 + hertz % 1000);  // "1450" for 450
    return Number(hertz / 1000) + L"." + part.substr(1);
}

// Lines joined into one log line, its first letter capital.
std::wstring OneLine(const std::string& lines) {
    std::wstring line;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(lines[i]);
        if (c == '\n') {
            if (i + 1 < lines.size()) line += L"; ";
        } else {
            line += c < 0x80 ? static_cast<wchar_t>(c) : L'?';
        }
    }
    if (!line.empty() && line[0] >= L'a' && line[0] <= L'z') line[0] = static_cast<wchar_t>(line[0] - L'a' + L'A');
    return line;
}

void LogOutcome(DeviceLink& link, std::uint8_t status, const wchar_t* success, const wchar_t* failure) {
    link.LogAppend(status == REPLY_OK ? success : failure);
}

const wchar_t kOpenLine[] = L"HIDOpen of ";
const wchar_t kFoundLine[] = L"\r\nSuccess, Zelkor found.";
const wchar_t kBusyLine[] = L"\r\nError, Zelkor busy: another program kept it for over 1.5 s.";
const wchar_t kHeldLine[] = L"\r\nError, Zelkor busy: the system is still busy with an earlier report to it.";

// The receiver is there, but its turn did not come in time: nothing is sent.
TransactionResult LogBusy(DeviceLink& link) {
    link.LogAppend(std::wstring(kOpenLine) + HARDWARE_ID_PATTERN + L" returns 1");
    link.LogAppend(kFoundLine);
    link.LogAppend(link.SystemHolds() ? kHeldLine : kBusyLine);
    return {true, 0};
}

struct Reply {
    std::uint8_t status = 0;
    std::uint8_t data[MAX_READ_DATA] = {};
};

// One transaction's work on the device thread, and how far it got. The
// caller waits for each stage only as long as the transaction may take;
// once it has stopped waiting, the device thread does no more than finish
// the call it is in.
class Job {
public:
    enum class Stage { Queued, Opened, Turn, Exchanged, Closed };

    // `closeAtOnce`: the device thread closes the pair as soon as it is done
    // with it, without waiting to be asked (one hand-off fewer per
    // transaction); else only when Close is posted.
    Job(const Request& request, bool nested, bool closeAtOnce, Clock::time_point turnBy, Clock::time_point replyBy)
        : request_(request), nested_(nested), closeAtOnce_(closeAtOnce), turnBy_(turnBy), replyBy_(replyBy) {}

    // Device thread.
    void Run(DeviceLink& link) {
        Steps(link);
        if (closeAtOnce_) Close(link);
    }
    // Device thread, after Run: also when the caller gave up.
    void Close(DeviceLink& link) {
        if (closed_) return;
        closed_ = true;
        HIDClose(link, hWrite_, hRead_);
        Reach(Stage::Closed);
    }
    bool ClosesAtOnce() const { return closeAtOnce_; }

    // Caller: false when the stage was not reached by `deadline`, which
    // gives the job up.
    bool WaitFor(Stage stage, Clock::time_point deadline) {
        // Given up in the same hold of the lock that saw the stage missing:
        // the device thread either reached it first or sees this before its
        // next step.
        return Await(deadline, [&] { return Reached() >= stage; },
                     [&] { abandoned_.store(true, std::memory_order_relaxed); });
    }
    // Caller: the pair closed, or left open for a late reply; false when
    // neither came by `deadline`.
    bool WaitForDone(Clock::time_point deadline) {
        return Await(deadline, [&] {
            const Stage stage = Reached();
            return stage == Stage::Closed || (stage == Stage::Exchanged && lateReplyOwed_);
        }, [] {});
    }
    // Caller, once WaitFor returned true for the stage that sets each.
    bool Found() const { return found_; }               // Opened
    bool HasTurn() const { return turn_; }              // Turn
    const Reply& TakenReply() const { return reply_; }  // Exchanged
    Clock::time_point ReplyBy() const { return replyBy_; }
    Clock::time_point TurnBy() const { return turnBy_; }

private:
    void Steps(DeviceLink& link) {
        if (Abandoned()) return;
        link.SetReplyCutoff(replyBy_);
        found_ = HIDOpen(link, HARDWARE_ID_PATTERN, &hWrite_, &hRead_) == 1;
        Reach(Stage::Opened);
        if (!found_ || Abandoned()) return;
        turn_ = nested_ || link.Backend().Lock(hWrite_, MillisecondsUntil(turnBy_));
        Reach(Stage::Turn);
        if (!turn_ || Abandoned()) return;
        reply_.status = Perform(link, reply_.data);
        link.SetReplyCutoff(Clock::time_point::max());
        lateReplyOwed_ = link.OwesLateReply(hRead_);
        Reach(Stage::Exchanged);
    }
    Stage Reached() const { return stage_.load(std::memory_order_acquire); }
    // A stage that comes within microseconds (an open, a close, the whole
    // exchange of a quick receiver) is waited for awake: putting the caller
    // to sleep and waking it costs more than that on an idle machine.
    // `missed` runs under the lock when `done` did not come by `deadline`.
    template <typename Done, typename Missed>
    bool Await(Clock::time_point deadline, Done done, Missed missed) {
        const auto awakeUntil = std::min(deadline, Clock::now() + std::chrono::microseconds(kSpinUs));
        while (!done() && Clock::now() < awakeUntil) std::this_thread::yield();
        std::unique_lock<std::mutex> lock(mutex_);
        if (changed_.wait_until(lock, deadline, done)) return true;
        missed();
        return false;
    }
    bool Abandoned() const { return abandoned_.load(std::memory_order_relaxed); }
    // What the stage tells of was set before it, on this thread. Under the
    // lock, so that no waiter misses it and a caller's giving up is ordered
    // against it.
    void Reach(Stage stage) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stage_.store(stage, std::memory_order_release);
        }
        changed_.notify_all();
    }
    std::uint8_t Perform(DeviceLink& link, std::uint8_t* data) {
        const Request& r = request_;
        switch (r.kind) {
        case Request::Kind::Write:
            return HIDWriteCommand(link, hWrite_, hRead_, r.code, r.payload.data(), r.length);
        case Request::Kind::Read:
            return HIDReadCommand(link, hWrite_, hRead_, r.code, data, r.length);
        case Request::Kind::SetFrequency:
            if (r.hertz != 0) return SetFrequencyInHertz(link, hWrite_, hRead_, r.hertz);
            return HIDSetFreq(link, hWrite_, hRead_, r.kilohertz);
        case Request::Kind::Reset:
            return HIDReset(link, hWrite_, hRead_);
        }
        return 0;
    }

    const Request request_;
    const bool nested_;
    const bool closeAtOnce_;
    const Clock::time_point turnBy_;
    const Clock::time_point replyBy_;
    HidHandle hWrite_ = kInvalidHandle;  // device thread only
    HidHandle hRead_ = kInvalidHandle;
    bool closed_ = false;

    // Set on the device thread before the stage that tells of them.
    bool found_ = false;
    bool turn_ = false;
    Reply reply_;
    bool lateReplyOwed_ = false;

    std::atomic<Stage> stage_{Stage::Queued};
    std::atomic<bool> abandoned_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
};

// The caller's turn on the link, for the whole transaction.
class CallerTurn {
public:
    CallerTurn(DeviceLink& link, Clock::time_point deadline) : link_(link), held_(link.EnterTurn(deadline)) {}
    ~CallerTurn() {
        if (held_) link_.LeaveTurn();
    }
    CallerTurn(const CallerTurn&) = delete;
    CallerTurn& operator=(const CallerTurn&) = delete;
    bool Held() const { return held_; }

private:
    DeviceLink& link_;
    bool held_;
};

}  // namespace

bool TransactionResult::Succeeded() const { return found && status == REPLY_OK; }

TransactionResult RunTransaction(DeviceLink& link, const Request& request, const Conclusion& conclude) {
    const auto start = Clock::now();
    link.LogClear();
    const CallerTurn turn(link, start + std::chrono::milliseconds(DEVICE_LOCK_TIMEOUT_MS));
    // A call the system holds lasts its own bound (seconds): waiting behind
    // it would only make every later transaction fail late.
    if (!turn.Held() || link.SystemHolds()) return LogBusy(link);
    const auto job = std::make_shared<Job>(request, link.TurnDepth() > 1, !request.nestsInConclusion,
                                           start + std::chrono::milliseconds(DEVICE_LOCK_TIMEOUT_MS),
                                           start + std::chrono::milliseconds(kReplyCutoffMs));
    link.Post([&link, job] { job->Run(link); });
    // The pair is closed, and the device lock with it, in the turn, after
    // anything a nested transaction did: on every path from here. The caller
    // sees it closed, unless a late reply may still come: the device thread
    // then waits for that in the receiver's turn, and the caller goes on, its
    // failure logged; the next transaction's turn comes once that is past.
    struct CloseLater {
        DeviceLink& link;
        std::shared_ptr<Job> job;
        Clock::time_point returnBy;
        ~CloseLater() {
            if (!job->ClosesAtOnce()) link.Post([l = &link, j = job] { j->Close(*l); });
            job->WaitForDone(returnBy);
        }
    } closeLater{link, job, start + std::chrono::milliseconds(kReturnByMs)};

    if (!job->WaitFor(Job::Stage::Opened, job->TurnBy())) return LogBusy(link);
    TransactionResult result;
    result.found = job->Found();
    link.LogAppend(std::wstring(kOpenLine) + HARDWARE_ID_PATTERN + L" returns " + Number(result.found ? 1 : 0));
    if (!result.found) {
        link.LogAppend(L"\r\nError, Zelkor not found: is Zelkor correctly installed?");
        // There, but refused: the log says so too, with how to grant access.
        const std::string refused = link.OpenFailureMessage();
        if (!refused.empty()) link.LogAppend(L"\r\n" + OneLine(refused));
        return result;
    }
    link.LogAppend(kFoundLine);
    if (!job->WaitFor(Job::Stage::Turn, job->TurnBy()) || !job->HasTurn()) {
        link.LogAppend(link.SystemHolds() ? kHeldLine : kBusyLine);
        return result;
    }
    Reply reply;
    if (job->WaitFor(Job::Stage::Exchanged, job->ReplyBy())) reply = job->TakenReply();
    result.status = reply.status;
    conclude(reply.status, reply.data);
    return result;
}

TransactionResult WriteSetting(DeviceLink& link, std::uint8_t code, const void* data, std::uint8_t length) {
    Request request;
    request.kind = Request::Kind::Write;
    request.code = code;
    request.length = length;
    if (data) std::memcpy(request.payload.data(), data, std::min<std::size_t>(length, MAX_PAYLOAD));
    return RunTransaction(link, request, [&](std::uint8_t status, const std::uint8_t*) {
        link.LogAppend(L"\r\nHIDWriteCommand returns " + Number(status));
        LogOutcome(link, status, L"\r\nSuccess, Zelkor write register.", L"\r\nError, Zelkor register NOT written.");
    });
}

int ReadSetting(DeviceLink& link, std::uint8_t code, void* destination, std::uint8_t length, std::uint8_t* status) {
    Request request;
    request.kind = Request::Kind::Read;
    request.code = code;
    request.length = length;
    std::uint8_t data[MAX_READ_DATA] = {};
    const TransactionResult result =
        RunTransaction(link, request, [&](std::uint8_t replyStatus, const std::uint8_t* reply) {
            std::memcpy(data, reply, MAX_READ_DATA);
            link.LogAppend(L"\r\nHIDReadCommand returns " + Number(replyStatus));
            LogOutcome(link, replyStatus, (L"\r\nSuccess, Zelkor read command, value: " + Number(data[0])).c_str(),
                       L"\r\nError, Zelkor read command.");
        });
    if (result.found && destination) std::memcpy(destination, data, std::min<std::size_t>(length, MAX_READ_DATA));
    if (status) *status = result.status;
    return result.found ? 1 : 0;
}

TransactionResult SwitchToBootloader(DeviceLink& link) {
    Request request;
    request.kind = Request::Kind::Reset;
    return RunTransaction(link, request, [&](std::uint8_t status, const std::uint8_t*) {
        link.LogAppend(L"\r\nHIDReset returns " + Number(status));
        // It comes back as another device, whatever it then puts in its replies.
        if (status == REPLY_OK) link.ForgetReceiver();
        LogOutcome(link, status, L"\r\nSuccess, Zelkor reset to bootloader.", L"\r\nError, Zelkor NOT reset.");
    });
}

TransactionResult SetFrequencyTransaction(DeviceLink& link, std::uint32_t kilohertz,
                                          const std::function<void()>& afterSuccess) {
    Request request;
    request.kind = Request::Kind::SetFrequency;
    request.kilohertz = kilohertz;
    request.nestsInConclusion = static_cast<bool>(afterSuccess);
    const FrequencyCorrection& correction = link.Correction();
    if (!correction.None()) request.hertz = correction.ToWire(std::uint64_t(kilohertz) * 1000u);
    const std::wstring sent = correction.None() ? Number(kilohertz) : Kilohertz(request.hertz);
    return RunTransaction(link, request, [&](std::uint8_t status, const std::uint8_t*) {
        link.LogAppend(L"\r\nHIDSetFreq of " + sent + L" returns " + Number(status));
        if (status == REPLY_OK) {
            if (afterSuccess) afterSuccess();
            link.LogAppend(L"\r\nSuccess, Zelkor frequency set.");
        } else {
            link.LogAppend(L"\r\nError, Zelkor frequency NOT set.");
        }
    });
}

FrequencyReading ReadFrequency(DeviceLink& link) {
    std::uint8_t bytes[4] = {};
    FrequencyReading reading;
    reading.found = ReadSetting(link, CMD_GET_FREQ, bytes, sizeof bytes, &reading.status) == 1;
    reading.wireHertz = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
                        std::uint32_t(bytes[3]) << 24;
    reading.hertz = link.Correction().FromWire(reading.wireHertz);
    return reading;
}

}  // namespace zelkor
