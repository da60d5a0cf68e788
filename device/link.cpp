#include "device/link.h"

#include <algorithm>

#include "device/thread_start.h"

namespace zelkor {

// Marks the call under way for HeldFor() while it lasts.
class DeviceLink::Watched::Held {
public:
    explicit Held(Watched& watched) : watched_(watched) {
        std::lock_guard<std::mutex> lock(watched_.mutex_);
        watched_.since_ = LinkClock::now();
        watched_.inCall_ = true;
    }
    ~Held() {
        std::lock_guard<std::mutex> lock(watched_.mutex_);
        watched_.inCall_ = false;
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    Watched& watched_;
};

HidHandle DeviceLink::Watched::OpenWrite(const std::string& path) {
    Held held(*this);
    return inner_.OpenWrite(path);
}

HidHandle DeviceLink::Watched::OpenRead(const std::string& path) {
    Held held(*this);
    return inner_.OpenRead(path);
}

bool DeviceLink::Watched::Write(HidHandle handle, const std::uint8_t* report, int timeoutMs) {
    Held held(*this);
    return inner_.Write(handle, report, timeoutMs);
}

void DeviceLink::Watched::Close(HidHandle handle) {
    Held held(*this);
    inner_.Close(handle);
}

LinkClock::duration DeviceLink::Watched::HeldFor() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return inCall_ ? LinkClock::now() - since_ : LinkClock::duration::zero();
}

int MillisecondsUntil(LinkClock::time_point deadline) {
    const auto left = deadline - LinkClock::now();
    if (left <= LinkClock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(ms, 1 << 30));
}

DeviceLink::DeviceLink(HidBackend& backend) : watched_(backend) {}

DeviceLink::~DeviceLink() {
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        stopping_ = true;
    }
    queueChanged_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void DeviceLink::LogClear() {
    if (LogView* view = view_.load()) view->Clear();
}

void DeviceLink::LogAppend(const std::wstring& text) {
    if (LogView* view = view_.load()) view->Append(text);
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
    std::lock_guard<std::mutex> lock(failureMutex_);
    if (failure_ == reported_) return;
    reported_ = failure_;
    for (std::size_t start = 0, end; start < failure_.size(); start = end + 1) {
        end = failure_.find('\n', start);
        std::fprintf(stream, "%s: %s\n", program, failure_.substr(start, end - start).c_str());
    }
    std::fflush(stream);
}

void DeviceLink::Post(std::function<void()> step) {
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        if (!thread_.joinable() && !threadFailed_) {
            std::string error;
            threadFailed_ = !StartQuietThread(thread_, [this] { DeviceThread(); }, &error);
        }
        if (!threadFailed_) {
            queue_.push_back(std::move(step));
            queued_.store(true, std::memory_order_release);
            queueChanged_.notify_all();
            return;
        }
    }
    // No thread to be had: the caller waits for the system itself.
    step();
}

void DeviceLink::DeviceThread() {
    std::unique_lock<std::mutex> lock(queueMutex_);
    for (;;) {
        if (queue_.empty() && !stopping_) {
            // The next step usually follows within microseconds (the same
            // caller's next transaction): waiting awake for it is cheaper
            // than being put to sleep and woken.
            lock.unlock();
            const auto until = LinkClock::now() + std::chrono::microseconds(kAwakeUs);
            while (!queued_.load(std::memory_order_acquire) && LinkClock::now() < until) std::this_thread::yield();
            lock.lock();
        }
        queueChanged_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping, with nothing left owed
        std::function<void()> step = std::move(queue_.front());
        queue_.pop_front();
        queued_.store(!queue_.empty(), std::memory_order_release);
        running_ = true;
        lock.unlock();
        step();
        step = nullptr;
        lock.lock();
        running_ = false;
        queueChanged_.notify_all();
    }
}

void DeviceLink::Settle() {
    std::unique_lock<std::mutex> lock(queueMutex_);
    queueChanged_.wait(lock, [this] { return queue_.empty() && !running_; });
}

bool DeviceLink::EnterTurn(LinkClock::time_point deadline) {
    std::unique_lock<std::mutex> lock(turnMutex_);
    const std::thread::id self = std::this_thread::get_id();
    if (!turnFree_.wait_until(lock, deadline, [&] { return depth_ == 0 || turnOwner_ == self; }))
        return false;
    turnOwner_ = self;
    ++depth_;
    return true;
}

void DeviceLink::LeaveTurn() {
    {
        std::lock_guard<std::mutex> lock(turnMutex_);
        if (--depth_ == 0) turnOwner_ = std::thread::id();
    }
    turnFree_.notify_all();
}

void DeviceLink::OweReads(HidHandle hRead, std::uint8_t code, Owed what, LinkClock::time_point until) {
    SettleOwedReads(hRead);
    owed_.push_back({hRead, code, what, until});
}

bool DeviceLink::OwesLateReply(HidHandle hRead) const {
    return std::any_of(owed_.begin(), owed_.end(),
                       [&](const OwedReads& o) { return o.hRead == hRead && o.what != Owed::Echo; });
}

void DeviceLink::SettleOwedReads(HidHandle hRead) {
    const auto entry = std::find_if(owed_.begin(), owed_.end(), [&](const OwedReads& o) { return o.hRead == hRead; });
    if (entry == owed_.end()) return;
    const OwedReads owed = *entry;
    owed_.erase(entry);
    HidBackend& hid = Backend();
    std::uint8_t report[REPORT_SIZE];
    bool echoed = false;
    while (LinkClock::now() < owed.until) {
        if (hid.Read(hRead, report, MillisecondsUntil(owed.until)) != HidIo::Ok) break;
        if (owed.what == Owed::Echo) {
            echoed = report[1] == owed.code;
            hid.Note(echoed ? "  discarded: after the reply, with its command in byte 1"
                            : "  discarded: after the reply");
            if (echoed) break;
            continue;
        }
        const bool ours = owed.what == Owed::Reply || report[1] == owed.code;
        hid.Note(ours ? "  discarded: late reply" : "  discarded: not the reply (byte 1 is not the command)");
        if (ours) break;
    }
    if (owed.what == Owed::Echo) habits_.Learn(owed.code, echoed);
}

}  // namespace zelkor
