// The device link as one object: the backend every exchange goes through,
// the status log's view, what is known of the receiver's replies, and the
// receiver's turn. Nothing of it is process-wide, so two links in one
// process (two threads, two receivers) never meet, except at the receiver,
// where they take turns like two programs.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/correction.h"
#include "device/hid.h"
#include "device/report.h"
#include "device/status_log.h"

namespace zelkor {

using LinkClock = std::chrono::steady_clock;

// Every transaction's failure reaches its caller within this of its start.
constexpr int kTransactionLimitMs = 2000;
// By then a transaction has its turn at the receiver (found, opened and
// locked), or it logs that the receiver is busy and sends nothing.
constexpr int DEVICE_LOCK_TIMEOUT_MS = 1500;
// By then the reply has come, or the exchange counts as failed (status 0).
constexpr int kReplyCutoffMs = 1700;
// By then the transaction has returned, its pair closed unless the receiver
// may still send a late reply (the pair is then closed once that is past,
// on the device thread).
constexpr int kReturnByMs = 1750;

// Whole milliseconds until `deadline`, rounded up so that a wait of that
// long never ends before it; 0 once it is past.
int MillisecondsUntil(LinkClock::time_point deadline);

class DeviceLink {
public:
    // The backend is not owned; it must outlive the link.
    explicit DeviceLink(HidBackend& backend);
    // Waits for what the receiver may still owe (a late reply's window, at
    // most 1.4 s) or what the system still holds (a write: its own bound).
    ~DeviceLink();
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    // The backend as the exchanges see it.
    HidBackend& Backend() { return watched_; }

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
    // The receiver left, or may have (a device notice).
    void ForgetReceiver() { habits_.Forget(); }

    // When the last HIDOpen found the receiver but could not open it: lines
    // for standard error with the path, the system's reason and how to grant
    // access; when no receiver matched the selector: what was looked for and
    // what was found. Empty when it opened, or when no receiver is there and
    // none was asked for by name.
    std::string OpenFailureMessage() const;
    void SetOpenFailure(std::string text);
    // Prints OpenFailureMessage() once, each line behind "program: ", and
    // again only after it changed.
    void ReportOpenFailure(std::FILE* stream, const char* program = "zelkor-ctl");

    // Returns once nothing the link started is under way any more.
    void Settle();

    // ---- For the transaction frame and the exchanges.

    // Runs `step` on the link's device thread, after every step posted
    // before it. The device thread is where the system may hold a call
    // (an open, a write) for seconds; callers wait for it only as long as
    // their transaction allows. Without a thread to be had, runs it here.
    void Post(std::function<void()> step);
    // Whether the device thread has been inside a call the system holds
    // (open, write, close) for long enough that it is stuck there.
    bool SystemHolds() const { return watched_.HeldFor() > std::chrono::milliseconds(kStuckCallMs); }

    // The caller's side of the turn: one transaction at a time on this link;
    // one run inside another on the same thread shares its turn. False when
    // it was not had by `deadline`.
    bool EnterTurn(LinkClock::time_point deadline);
    void LeaveTurn();
    // Transactions entered on this thread and not yet left, this one included.
    int TurnDepth() const { return depth_; }

    // The time by which the exchange under way must have its reply; no
    // limit beyond the exchange's own outside a transaction.
    LinkClock::time_point ReplyCutoff() const { return cutoff_; }
    void SetReplyCutoff(LinkClock::time_point cutoff) { cutoff_ = cutoff; }

    // Reads `hRead` still owes for `code` until `until`, taken before that
    // handle's next request or its close:
    // - Reply, EchoedReply: a reply that did not come in time may still
    //   come; it is taken off the wire (the first report, or the first
    //   with the code), so that it never answers a later request, here or
    //   in another program;
    // - Echo: the reply taken lacked the code; whether one with it follows
    //   tells whether the receiver echoes the code.
    enum class Owed { Reply, EchoedReply, Echo };
    void OweReads(HidHandle hRead, std::uint8_t code, Owed what, LinkClock::time_point until);
    void SettleOwedReads(HidHandle hRead);
    // Whether a reply that did not come in time is still owed on `hRead`.
    bool OwesLateReply(HidHandle hRead) const;

private:
    // A normal open, write or close takes well under this.
    static constexpr int kStuckCallMs = 500;
    // How long the device thread waits awake for its next step.
    static constexpr int kAwakeUs = 50;

    // Times the calls the system may hold, for SystemHolds().
    class Watched final : public HidBackend {
    public:
        explicit Watched(HidBackend& inner) : inner_(inner) {}
        std::vector<HidInterfaceInfo> Enumerate() override { return inner_.Enumerate(); }
        HidHandle OpenWrite(const std::string& path) override;
        HidHandle OpenRead(const std::string& path) override;
        bool Write(HidHandle handle, const std::uint8_t* report, int timeoutMs) override;
        HidIo Read(HidHandle handle, std::uint8_t* report, int timeoutMs) override {
            return inner_.Read(handle, report, timeoutMs);
        }
        void Close(HidHandle handle) override;
        bool Lock(HidHandle handle, int timeoutMs) override { return inner_.Lock(handle, timeoutMs); }
        HidOpenError LastOpenError() override { return inner_.LastOpenError(); }
        void Note(const std::string& what) override { inner_.Note(what); }
        // How long the call under way has taken; zero when none is.
        LinkClock::duration HeldFor() const;

    private:
        class Held;
        HidBackend& inner_;
        mutable std::mutex mutex_;
        LinkClock::time_point since_{};
        bool inCall_ = false;
    };

    struct OwedReads {
        HidHandle hRead;
        std::uint8_t code;
        Owed what;
        LinkClock::time_point until;
    };

    void DeviceThread();

    Watched watched_;
    std::string selector_;
    FrequencyCorrection correction_;
    std::atomic<LogView*> view_{nullptr};
    ReplyHabits habits_;

    mutable std::mutex failureMutex_;
    std::string failure_;
    std::string reported_;

    // The caller's turn: a recursive lock with a deadline, by hand, as the
    // standard's timed mutexes confuse the thread sanitizer.
    std::mutex turnMutex_;
    std::condition_variable turnFree_;
    std::thread::id turnOwner_;
    int depth_ = 0;

    // Device thread only.
    LinkClock::time_point cutoff_ = LinkClock::time_point::max();
    std::vector<OwedReads> owed_;

    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::deque<std::function<void()>> queue_;
    std::atomic<bool> queued_{false};  // !queue_.empty(), read awake without the lock
    bool running_ = false;  // a step is under way
    bool stopping_ = false;
    bool threadFailed_ = false;
    std::thread thread_;
};

}  // namespace zelkor
