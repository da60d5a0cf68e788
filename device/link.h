// The device link as one object: the backend every exchange goes through,
// the status log's view, what is known of the receiver's replies, and the
// device thread that does every call to the receiver. Nothing of it is
// process-wide, so two links in one process (two threads, two receivers)
// never meet, except at a receiver, where they take turns like two
// programs.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "device/correction.h"
#include "device/hid.h"
#include "device/report.h"
#include "device/status_log.h"

namespace zelkor {

// Every transaction's failure reaches its caller within this of its start.
constexpr int kTransactionLimitMs = 2000;
// By then a transaction has its turn at the receiver (found, opened and
// locked), or it logs that the receiver is busy and sends nothing.
constexpr int DEVICE_LOCK_TIMEOUT_MS = 1500;
// By then the reply has come, or the exchange counts as failed (status 0);
// no request is written from then on.
constexpr int kReplyCutoffMs = 1700;
// By then the caller has its outcome, whatever the system does.
constexpr int kReturnByMs = 1750;
// A receiver's pair stays open this long after its last transaction.
constexpr int kIdleCloseMs = 3000;

// Whole milliseconds until `deadline`, rounded up so that a wait of that
// long never ends before it; 0 once it is past.
int MillisecondsUntil(LinkClock::time_point deadline);

// How far a transaction got by the time its caller stopped waiting.
struct LinkOutcome {
    enum class Step {
        Waiting,     // behind another transaction of this link
        Looking,     // finding and opening the receiver
        NotFound,    // none there, or it could not be opened
        Locking,     // found; another program has the receiver
        Busy,        // found; another program kept it past the turn's limit
        Exchanging,  // request sent or being sent, no reply in time
        Exchanged,   // the exchange ended: `status` and `data` are its reply
    };
    Step step = Step::Waiting;
    // The device thread is stuck in a call the system holds (an open, a
    // write), so this transaction never got near the receiver.
    bool systemHolds = false;
    // The link was interrupted: the caller is going away, nothing is logged.
    bool interrupted = false;
    std::uint8_t status = 0;
    std::array<std::uint8_t, MAX_READ_DATA> data{};
};

class DeviceLink;
// One exchange on the receiver's open and locked pair: returns the status
// and leaves the reply's data bytes in `data`.
using ExchangeStep =
    std::function<std::uint8_t(DeviceLink&, HidHandle hWrite, HidHandle hRead, ReplyWait&, std::uint8_t* data)>;

class DeviceLink {
public:
    // The backend is not owned; it must outlive the link.
    explicit DeviceLink(HidBackend& backend);
    // Waits for the transaction under way, the late reply it may still be
    // owed (at most LATE_REPLY_LIMIT_MS after its request) and a call the
    // system holds (a write: its own bound), then closes the pair.
    ~DeviceLink();
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    HidBackend& Backend() { return backend_; }

    // Which receiver the link talks to: its node path, USB location or
    // serial number, looked for afresh by every transaction; empty: the
    // first one found. Set before the first transaction.
    void SetSelector(std::string selector) { selector_ = std::move(selector); }
    const std::string& Selector() const { return selector_; }
    // Applied to every frequency sent and read. Set before the first
    // transaction.
    void SetCorrection(FrequencyCorrection correction) { correction_ = correction; }
    const FrequencyCorrection& Correction() const { return correction_; }

    // The status log's view; nullptr: none, and transactions still run.
    void SetLogView(LogView* view) { view_ = view; }
    LogView* CurrentLogView() const { return view_; }
    void LogClear();
    void LogAppend(const std::wstring& text);

    // What is known of this receiver's replies; forgotten when it leaves.
    ReplyHabits& Habits() { return habits_; }
    // The receiver left, or may have (a device notice): its habits are
    // forgotten and its pair is opened afresh.
    void ForgetReceiver();

    // When the last open found the receiver but could not open it: lines
    // for standard error with the path, the system's reason and how to grant
    // access; when no receiver matched the selector: what was looked for and
    // what was found. Empty when it opened, or when no receiver is there and
    // none was asked for by name.
    std::string OpenFailureMessage() const;
    void SetOpenFailure(std::string text);
    // Prints OpenFailureMessage() once, each line behind "program: ", and
    // again only after it changed.
    void ReportOpenFailure(std::FILE* stream, const char* program = "zelkor-ctl");

    // Runs one transaction's device work on the device thread: finds and
    // opens the receiver, takes its turn, runs `exchange`, and keeps the
    // late-reply window when no reply came. `looked` runs there once the
    // receiver was looked for (found or not) and before anything is sent,
    // unless the caller has stopped waiting; what it logs comes before the
    // request. Returns by kReturnByMs after `start`, or at once when
    // interrupted; the device thread finishes the transaction on its own.
    LinkOutcome Run(const ExchangeStep& exchange, LinkClock::time_point start,
                    const std::function<void(bool found)>& looked);

    // The program is going away: every wait of a caller ends at once, and
    // nothing more is sent until Resume(). What is under way is finished
    // (its late-reply window kept) before the link is destroyed.
    void Interrupt();
    void Resume() { interrupted_ = false; }
    bool Interrupted() const { return interrupted_.load(); }
    // The device thread is stuck in a call the system holds (an open or a
    // write that outlived its transaction).
    bool SystemHolds() const;
    // Returns once nothing the link started is under way any more.
    void Settle();

private:
    struct Job;
    struct Pair {
        std::string path;
        std::string instance;
        HidHandle hWrite = kInvalidHandle;
        HidHandle hRead = kInvalidHandle;
    };

    void DeviceThread();
    void Perform(Job& job);
    bool LookAndOpen();
    void ClosePair();
    // Takes every report off the wire until `until`: what the receiver may
    // still send for a request that went unanswered.
    void DrainUntil(LinkClock::time_point until);

    HidBackend& backend_;
    std::string selector_;
    FrequencyCorrection correction_;
    std::atomic<LogView*> view_{nullptr};
    ReplyHabits habits_;
    std::atomic<bool> interrupted_{false};
    std::atomic<bool> reopen_{false};

    mutable std::mutex failureMutex_;
    std::string failure_;
    std::string reported_;

    // Device thread only.
    Pair pair_;

    mutable std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::deque<std::shared_ptr<Job>> queue_;
    std::shared_ptr<Job> running_;  // the job on the device thread
    bool stopping_ = false;
    bool threadFailed_ = false;
    std::thread thread_;
};

}  // namespace zelkor
