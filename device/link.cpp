/*
 * Runs device transactions on one background thread. Run queues a shared Job, and the thread finds
 * and opens the receiver, takes its lock, runs the exchange and releases the lock. The caller
 * meanwhile waits on the job until a final step, or until kReturnByMs after the transaction's
 * start. queueMutex_ guards the queue, the running job and stopping_; each job's mutex guards its
 * step and abandoned flag. The open pair is reused across jobs and closed after kIdleCloseMs idle,
 * on a reopen request, or when the receiver goes. When no thread can be started, Run performs jobs
 * on the caller's thread.
 */
#include "device/link.h"

#include <algorithm>
#include <chrono>

#include "device/discovery.h"
#include "device/thread_start.h"

namespace zelkor {

using Step = LinkOutcome::Step;
using std::chrono::milliseconds;

// One transaction's device work. The caller and the device thread meet
// only here, under the mutex: the caller gives up in the same hold of it
// that saw the step it stopped at, so the device thread never logs or
// sends for a caller that has stopped waiting.
struct DeviceLink::Job {
    Job(ExchangeStep exchange, std::function<void(bool)> looked, LinkClock::time_point start)
        : exchange(std::move(exchange)), looked(std::move(looked)), start(start) {}

    // False, changing nothing, once the caller has given up.
    template <typename Then>
    bool Reach(Step next, Then then) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (abandoned) return false;
            // `then` runs in the same hold as the step change, so a waiter that sees the new step
            // also sees what `then` stored.
            then();
            outcome.step = next;
        }
        changed.notify_all();
        return true;
    }
    bool Reach(Step next) {
        return Reach(next, [] {});
    }
    bool Abandoned() {
        std::lock_guard<std::mutex> lock(mutex);
        return abandoned;
    }

    const ExchangeStep exchange;
    const std::function<void(bool)> looked;
    const LinkClock::time_point start;
    std::mutex mutex;
    std::condition_variable changed;
    LinkOutcome outcome;  // under the mutex
    bool abandoned = false;
    bool inCall = false;  // device thread in an open, write or lock for it
};

namespace {

bool Final(Step step) {
    // Steps such as Looking, Locking and Exchanging are not final; a caller that times out in one
    // of them abandons the job.
    return step == Step::NotFound || step == Step::Busy || step == Step::Exchanged;
}

}  // namespace

int MillisecondsUntil(LinkClock::time_point deadline) {
    const auto left = deadline - LinkClock::now();
    if (left <= LinkClock::duration::zero()) return 0;
    // Rounded up, so 0.2 ms left waits 1 ms rather than reading as a deadline already passed;
    // capped at 2^30 to fit an int.
    const auto ms = std::chrono::ceil<milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(ms, 1 << 30));
}

DeviceLink::DeviceLink(HidBackend& backend) : backend_(backend) {}

DeviceLink::~DeviceLink() {
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        // Set under the queue mutex so the device thread cannot miss it between checking its
        // predicate and waiting.
        stopping_ = true;
    }
    queueChanged_.notify_all();
    // The thread exits only once the queue is empty, so jobs already queued still run.
    if (thread_.joinable()) thread_.join();
    // Closed after the join, when no device thread can be using the pair.
    ClosePair();
}

void DeviceLink::LogClear() {
    if (LogView* view = view_.load()) view->Clear();
}

void DeviceLink::LogAppend(const std::wstring& text) {
    if (LogView* view = view_.load()) view->Append(text);
}

void DeviceLink::ForgetReceiver() {
    habits_.Forget();
    // The wake-up lets an idle device thread close the pair now instead of at the idle timeout.
    reopen_ = true;
    queueChanged_.notify_all();
}

std::string DeviceLink::OpenFailureMessage() const {
    std::lock_guard<std::mutex> lock(failureMutex_);
    return failure_;
}

void DeviceLink::SetOpenFailure(std::string text) {
    std::lock_guard<std::mutex> lock(failureMutex_);
    failure_ = std::move(text);
}

void DeviceLink::ReportOpenFailure(std::FILE* stream, const char* program) {
    std::string text;
    {
        std::lock_guard<std::mutex> lock(failureMutex_);
        // Only a message that changed since the last report is printed, so repeated failures print
        // it once.
        if (failure_ == reported_) return;
        reported_ = text = failure_;
    }
    // Each line is printed with the program name in front, and a trailing newline adds no empty
    // line: "a\nb\n" prints two lines.
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::fprintf(stream, "%s: %s\n", program, text.substr(start, end - start).c_str());
        start = end + 1;
    }
    std::fflush(stream);
}

LinkOutcome DeviceLink::Run(const ExchangeStep& exchange, LinkClock::time_point start,
                            const std::function<void(bool found)>& looked) {
    LinkOutcome outcome;
    if (interrupted_) {
        outcome.interrupted = true;
        return outcome;
    }
    // Behind a call the system holds for seconds, waiting would only make
    // every later transaction fail late.
    if (SystemHolds()) {
        outcome.systemHolds = true;
        return outcome;
    }
    const auto job = std::make_shared<Job>(exchange, looked, start);
    bool inline_ = false;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        // The thread starts on the first transaction. A failed start is remembered, so it is never
        // retried and later jobs run inline.
        if (!thread_.joinable() && !threadFailed_) {
            std::string error;
            threadFailed_ = !StartQuietThread(thread_, [this] { DeviceThread(); }, &error);
        }
        if (threadFailed_) {
            inline_ = true;
        } else {
            queue_.push_back(job);
        }
    }
    if (inline_) {
        // No thread to be had: the caller waits for the system itself.
        Perform(*job);
        std::lock_guard<std::mutex> lock(job->mutex);
        return job->outcome;
    }
    queueChanged_.notify_all();
    std::unique_lock<std::mutex> lock(job->mutex);
    // Woken by each Reach and by Interrupt; the wait ends at the deadline even while the device
    // thread is still inside a call.
    job->changed.wait_until(lock, start + milliseconds(kReturnByMs),
                            [&] { return Final(job->outcome.step) || interrupted_.load(); });
    outcome = job->outcome;
    if (Final(outcome.step)) return outcome;
    // Set in the same hold that read the step, so the device thread's next Reach fails and nothing
    // more is done for this caller.
    job->abandoned = true;
    outcome.interrupted = interrupted_.load();
    // Being inside an open, write or exchange counts as the system holding a call; waiting for the
    // lock does not.
    outcome.systemHolds = job->inCall && outcome.step != Step::Locking;
    lock.unlock();
    // A queued job is blocked by the running one. SystemHolds is asked only after the job mutex is
    // released, because it takes the queue mutex first.
    if (outcome.step == Step::Waiting && !outcome.interrupted) outcome.systemHolds = SystemHolds();
    return outcome;
}

void DeviceLink::Interrupt() {
    interrupted_ = true;
    std::lock_guard<std::mutex> lock(queueMutex_);
    auto wake = [](const std::shared_ptr<Job>& job) {
        if (!job) return;
        { std::lock_guard<std::mutex> jobLock(job->mutex); }
        job->changed.notify_all();
    };
    for (const auto& job : queue_) wake(job);
    wake(running_);
}

bool DeviceLink::SystemHolds() const {
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (!running_) return false;
    std::lock_guard<std::mutex> jobLock(running_->mutex);
    // Only a call that outlived the transaction it was made for counts.
    return running_->abandoned && running_->inCall && running_->outcome.step != Step::Locking &&
           LinkClock::now() >= running_->start + milliseconds(kReturnByMs);
}

void DeviceLink::Settle() {
    std::unique_lock<std::mutex> lock(queueMutex_);
    // The device thread notifies after each job, so this returns once everything queued has run.
    queueChanged_.wait(lock, [this] { return queue_.empty() && !running_; });
}

void DeviceLink::DeviceThread() {
    std::unique_lock<std::mutex> lock(queueMutex_);
    LinkClock::time_point lastUsed = LinkClock::now();
    for (;;) {
        if (queue_.empty()) {
            if (stopping_) return;
            if (pair_.hWrite != kInvalidHandle) {
                // It wakes for work, stop or a reopen request; otherwise the wait times out
                // kIdleCloseMs after the last job.
                const bool woken = queueChanged_.wait_until(lock, lastUsed + milliseconds(kIdleCloseMs), [this] {
                    return stopping_ || !queue_.empty() || reopen_.load();
                });
                // A timeout, or a reopen request with nothing queued, closes the pair; the queue
                // mutex is dropped meanwhile so callers can still queue.
                if (!woken || (reopen_ && queue_.empty() && !stopping_)) {
                    lock.unlock();
                    ClosePair();
                    lock.lock();
                }
            } else {
                queueChanged_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            }
            continue;
        }
        // running_ is set under the queue mutex so SystemHolds and Interrupt can reach the job
        // while it runs unlocked.
        running_ = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        Perform(*running_);
        lock.lock();
        running_.reset();
        lastUsed = LinkClock::now();
        queueChanged_.notify_all();
    }
}

void DeviceLink::Perform(Job& job) {
    const auto inCall = [&job](bool in) {
        std::lock_guard<std::mutex> lock(job.mutex);
        job.inCall = in;
    };
    // A job the caller has left, or one an interrupt came before, is skipped before any device
    // call.
    if (job.Abandoned() || interrupted_ || !job.Reach(Step::Looking)) return;
    inCall(true);
    const bool found = LookAndOpen();
    inCall(false);
    if (!found) {
        // A receiver that is present but cannot be opened also ends here, as not found.
        job.Reach(Step::NotFound, [&] { job.looked(false); });
        return;
    }
    // Reporting the find and moving to Locking happen together; a caller that has left stops the
    // job here, before the lock is taken.
    if (!job.Reach(Step::Locking, [&] { job.looked(true); })) return;
    inCall(true);
    const HidLock lock =
        backend_.Lock(pair_.hWrite, MillisecondsUntil(job.start + milliseconds(DEVICE_LOCK_TIMEOUT_MS)));
    inCall(false);
    if (lock == HidLock::Busy) {
        job.Reach(Step::Busy);
        return;
    }
    if (lock == HidLock::Abandoned) {
        // Its holder stopped mid-transaction: its reply may still come.
        backend_.Note("  the receiver's lock was abandoned: its late-reply window is kept first");
        DrainUntil(LinkClock::now() + milliseconds(LATE_REPLY_LIMIT_MS));
    }
    ReplyWait wait;
    wait.cutoff = job.start + milliseconds(kReplyCutoffMs);
    // The exchange asks this before writing, so it stops sending once the caller has left or an
    // interrupt came.
    wait.mayWrite = [this, &job] { return !interrupted_ && !job.Abandoned(); };
    std::array<std::uint8_t, MAX_READ_DATA> data{};
    // Skipped once the caller has left, yet the lock already taken is still released below.
    if (job.Reach(Step::Exchanging)) {
        inCall(true);
        const std::uint8_t status = job.exchange(*this, pair_.hWrite, pair_.hRead, wait, data.data());
        inCall(false);
        job.Reach(Step::Exchanged, [&] {
            job.outcome.status = status;
            job.outcome.data = data;
        });
    }
    // The receiver went away: closing the pair releases the lock, so no Unlock follows.
    if (wait.gone) {
        ClosePair();
        return;
    }
    // Replies still owed for writes already made are read off before unlocking, so the next lock
    // holder does not receive them.
    if (wait.owedUntil > LinkClock::now()) DrainUntil(wait.owedUntil);
    backend_.Unlock(pair_.hWrite);
}

bool DeviceLink::LookAndOpen() {
    const std::optional<HidInterfaceInfo> receiver = FirstReceiver(backend_, HARDWARE_ID_PATTERN, selector_);
    if (!receiver) {
        SetOpenFailure(selector_.empty() ? std::string() : NoMatchMessage(backend_, HARDWARE_ID_PATTERN, selector_));
        habits_.Forget();
        ClosePair();
        return false;
    }
    // Reused only for the same path and instance with no reopen asked for; a device that came back
    // has a new instance.
    if (pair_.hWrite != kInvalidHandle && !reopen_ && pair_.path == receiver->path &&
        pair_.instance == receiver->instance)
        return true;
    ClosePair();
    // Cleared before opening, so a reopen requested during this open forces another one next time.
    reopen_ = false;
    Pair pair{receiver->path, receiver->instance};
    const std::string refused = OpenPair(backend_, receiver->path, &pair.hWrite, &pair.hRead);
    // A successful open stores an empty message, replacing the last failure.
    SetOpenFailure(refused);
    if (pair.hWrite == kInvalidHandle) return false;
    habits_.Seen(pair.path + '\n' + pair.instance);
    pair_ = pair;
    return true;
}

void DeviceLink::ClosePair() {
    if (pair_.hWrite != kInvalidHandle) backend_.Close(pair_.hWrite);
    if (pair_.hRead != kInvalidHandle) backend_.Close(pair_.hRead);
    pair_ = Pair{};
}

void DeviceLink::DrainUntil(LinkClock::time_point until) {
    std::uint8_t report[REPORT_SIZE];
    while (LinkClock::now() < until) {
        // Each read waits only for the time left; a timeout just loops back to the deadline check.
        const HidIo io = backend_.Read(pair_.hRead, report, MillisecondsUntil(until));
        if (io == HidIo::Ok) backend_.Note("  discarded: late reply");
        if (io == HidIo::Failed) {
            // A failed read forgets the receiver and requests a reopen, so the pair is closed
            // before it is used again.
            ForgetReceiver();
            return;
        }
    }
}

}  // namespace zelkor
