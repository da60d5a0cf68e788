/*
 * Models USB receivers as HidBackends. Each report written on a receiver handle goes to the
 * firmware model, and its reply is copied into the queue of every live reader handle, either at
 * once or through a time-ordered delay queue. One mutex guards all state, and the replied_
 * condition variable wakes waiting reads, lock waiters and stalled writes after a change.
 * Unplugging bumps generation_, so handles opened before it stop working once their queued replies
 * are drained. SimulatedBus routes each call to the receiver that owns the path or handle range.
 */
#include "device/backends/simulated.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "device/report.h"

namespace zelkor {

// nextHandle_ reads the member socket_ because the parameter has already been moved from. This
// works only because socket_ is declared before nextHandle_.
SimulatedHid::SimulatedHid(SimulatedSocket socket)
    : socket_(std::move(socket)),
      hardwareIds_{L"HID\\VID_04D8&PID_FB31&REV_0100", L"HID\\VID_04D8&PID_FB31",
                   L"HID_DEVICE_UP:FF00_U:0001", L"HID_DEVICE"},
      nextHandle_(socket_.firstHandle) {}

bool SimulatedHid::Owns(const std::string& path) const {
    // A prefix match: with the default path, "sim:receiver:other1" is owned here, as the paths
    // Enumerate gives other devices all start this way.
    return path == socket_.path || path.rfind(socket_.path + ":other", 0) == 0;
}

bool SimulatedHid::Owns(HidHandle handle) const {
    // With firstHandle 100, handles 100 up to 100 + 2^24 - 1 belong here.
    return handle >= socket_.firstHandle && handle < socket_.firstHandle + kHandleRange;
}

std::vector<HidInterfaceInfo> SimulatedHid::Enumerate() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<HidInterfaceInfo> list;
    // Other devices come first and take their index as a path suffix. The receiver is listed only
    // while present, and its third field changes with every unplug.
    for (std::size_t i = 0; i < others_.size(); ++i)
        list.push_back({others_[i], socket_.path + ":other" + std::to_string(i), {}, {}, {}});
    if (present_)
        list.push_back({hardwareIds_, socket_.path, "plugged in " + std::to_string(generation_), socket_.location,
                        socket_.serial});
    return list;
}

HidHandle SimulatedHid::OpenWrite(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool receiver = path == socket_.path;
    // Only the receiver's path depends on presence; other-device handles open whether or not it is
    // plugged in.
    if (receiver && !present_) return kInvalidHandle;
    if (!receiver && !Owns(path)) return kInvalidHandle;
    // The handle records the generation it was opened in, and handle numbers are never reused.
    handles_[nextHandle_] = Handle{false, receiver, generation_, {}};
    return nextHandle_++;
}

HidHandle SimulatedHid::OpenRead(const std::string& path) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (failOpenRead_) return kInvalidHandle;
        // Due delayed replies go to the readers open now, before this one exists to receive them.
        DeliverDueLocked();  // what arrived before this reader opened is not its own
    }
    // OpenWrite takes mutex_ itself, so the lock is released first and the new handle is marked as
    // a reader afterwards.
    const HidHandle handle = OpenWrite(path);
    std::lock_guard<std::mutex> lock(mutex_);
    if (handle != kInvalidHandle) handles_[handle].read = true;
    return handle;
}

// Other-device handles never die. Receiver handles live only while present and in the generation
// they were opened in.
bool SimulatedHid::AliveLocked(const Handle& h) const {
    return !h.receiver || (present_ && h.generation == generation_);
}

void SimulatedHid::BroadcastLocked(const std::vector<std::uint8_t>& report) {
    // Input reports go to every reader of the device, as on hidraw.
    for (auto& [id, h] : handles_)
        if (h.read && h.receiver && AliveLocked(h)) h.replies.push_back(report);
}

// Looks like a successful reply with a changing value, and answers nothing.
std::vector<std::uint8_t> SimulatedHid::UnsolicitedLocked() {
    // Byte 3 counts in a uint8_t shared with SendUnsolicited: 1, 2, and so on up to 255, then it
    // wraps to 0.
    std::vector<std::uint8_t> report(REPORT_SIZE, 0);
    report[2] = REPLY_OK;
    report[3] = ++unsolicitedCount_;
    return report;
}

std::chrono::steady_clock::time_point SimulatedHid::DeliverDueLocked() {
    const auto now = std::chrono::steady_clock::now();
    // Only the front is checked, since entries are taken in the order they were queued. A reply
    // due while the receiver is unplugged is dropped.
    while (!delayed_.empty() && delayed_.front().first <= now) {
        if (present_) BroadcastLocked(delayed_.front().second);
        delayed_.pop_front();
    }
    return delayed_.empty() ? std::chrono::steady_clock::time_point::max() : delayed_.front().first;
}

bool SimulatedHid::Write(HidHandle handle, const std::uint8_t* report, int /*timeoutMs*/) {
    bool left = false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The stall applies to any handle, even an unknown one, and always ends in failure. The
        // notify lets a waiter see StalledWrites rise. SetWriteStall(0) ends the wait early.
        if (writeStallMs_ > 0) {
            // As the kernel holds a report the receiver does not take: the
            // whole time, whatever the caller's timeout, then it fails.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(writeStallMs_);
            ++stalledWrites_;
            replied_.notify_all();
            replied_.wait_until(lock, until, [this] { return writeStallMs_ == 0; });
            --stalledWrites_;
            return false;
        }
        auto it = handles_.find(handle);
        // Read handles cannot write, and a dead receiver handle fails.
        if (it == handles_.end() || it->second.read || !AliveLocked(it->second)) return false;
        if (!it->second.receiver) return true;  // other devices swallow reports
        if (refuseWrites_) return false;
        DeliverDueLocked();
        // With UnplugAfterReports(2), the first write takes the count to 1 and is answered. The
        // second takes it to 0, sets it to -1, and unplugs without the firmware ever seeing that
        // report. A count of 0 or less never triggers.
        if (unplugAfter_ > 0 && --unplugAfter_ == 0) {
            unplugAfter_ = -1;
            present_ = false;
            ++generation_;
            left = true;
        } else {
            // Byte 0 of the output report is not passed to the firmware.
            auto reply = firmware_.Answer(report + 1, REPORT_SIZE - 1);
            // Readers see the unsolicited reports first, then the stale copies, then the reply.
            // Stale copies go out only when there is both a reply and an earlier one.
            for (int i = 0; i < reportsBeforeReply_; ++i) BroadcastLocked(UnsolicitedLocked());
            if (reply && !lastReply_.empty())
                for (int i = 0; i < staleCopiesBeforeReply_; ++i) BroadcastLocked(lastReply_);
            if (reply) {
                std::vector<std::uint8_t> bytes(REPORT_SIZE, 0);
                // The reply body starts at byte 1, and byte 0 stays 0.
                std::memcpy(bytes.data() + 1, reply->data(), reply->size());
                // This counts as a read when the command is CMD_GET_FREQ, or any code from
                // CMD_GET_LNA_ENABLE upward except CMD_RESET_TO_BOOTLOADER.
                const bool read = report[1] == CMD_GET_FREQ || (report[1] >= CMD_GET_LNA_ENABLE && report[1] != CMD_RESET_TO_BOOTLOADER);
                if (echoOnReadsOnly_ && !read) bytes[1] = 0;
                if (noisyByte1_) {
                    // A linear congruential step. Byte 1 takes bits 16 to 23 of the new state,
                    // overriding any echo setting.
                    byte1Noise_ = byte1Noise_ * 1103515245u + 12345u;
                    bytes[1] = std::uint8_t(byte1Noise_ >> 16);
                }
                // This is saved after the echo and noise changes, so stale copies match what
                // readers were given.
                lastReply_ = bytes;
                // A delayed reply reaches the readers open when it falls due, not those open now.
                if (replyDelayMs_ > 0)
                    delayed_.emplace_back(std::chrono::steady_clock::now() +
                                              std::chrono::milliseconds(replyDelayMs_),
                                          std::move(bytes));
                else
                    BroadcastLocked(bytes);
            }
            // The reply was already queued to old-generation handles, so Read drains it and only
            // then fails.
            if (firmware_.leftForBootloader) {
                present_ = false;
                ++generation_;
                left = true;  // the reply was already queued; old handles still drain it
            }
        }
    }
    replied_.notify_all();
    // NotifyPresence takes mutex_ itself, so it must run after the block above has released it.
    if (left) NotifyPresence(false);
    return true;
}

HidIo SimulatedHid::Read(HidHandle handle, std::uint8_t* report, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto due = DeliverDueLocked();
        auto it = handles_.find(handle);
        // A write-only handle cannot read.
        if (it == handles_.end() || !it->second.read) return HidIo::Failed;
        Handle& h = it->second;
        if (!h.replies.empty()) {
            std::memcpy(report, h.replies.front().data(), REPORT_SIZE);
            h.replies.pop_front();
            return HidIo::Ok;
        }
        // A vanished device fails at once rather than timing out; a receiver
        // that left for its bootloader after its last reply counts as gone.
        if (!h.receiver || h.generation != generation_ || !present_) return HidIo::Failed;
        // A look at the queue, as before every request, costs no timed wait.
        if (std::chrono::steady_clock::now() >= deadline) return HidIo::Timeout;
        // The wait lasts until the deadline or the next delayed reply, whichever is earlier, and a
        // notify restarts the loop. For example, with a 100 ms timeout and a reply due in 30 ms,
        // the wait times out at 30 ms, the loop runs again, and the reply is delivered and
        // returned.
        if (replied_.wait_until(lock, std::min(deadline, due)) == std::cv_status::timeout) {
            if (std::chrono::steady_clock::now() < deadline) continue;  // a delayed reply is due
            // At the deadline, one last delivery catches a reply that fell due at that same
            // moment.
            DeliverDueLocked();
            auto again = handles_.find(handle);
            if (again != handles_.end() && !again->second.replies.empty()) continue;
            return HidIo::Timeout;
        }
    }
}

void SimulatedHid::Close(HidHandle handle) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Closing also releases the lock this handle held. The notify wakes Lock waiters, and
        // wakes Reads on this handle, which then fail.
        handles_.erase(handle);
        if (lockHolder_ == handle) lockHolder_ = kInvalidHandle;
    }
    replied_.notify_all();
}

void SimulatedHid::SetPresent(bool present) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An unchanged state neither notifies nor calls the listener.
        if (present == present_) return;
        present_ = present;
        if (!present) {
            // Replugging does not reset generation_, so handles from before an unplug stay dead.
            ++generation_;
        } else {
            // Clearing this lets a receiver that left for its bootloader come back as a normal
            // device.
            firmware_.leftForBootloader = false;
        }
    }
    replied_.notify_all();
    NotifyPresence(present);
}

bool SimulatedHid::Present() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return present_;
}

void SimulatedHid::SetPresenceListener(std::function<void(bool)> listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    listener_ = std::move(listener);
}

void SimulatedHid::NotifyPresence(bool present) {
    std::function<void(bool)> listener;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The listener is copied under the lock and called outside it.
        listener = listener_;
    }
    if (listener) listener(present);
}

void SimulatedHid::UnplugAfterReports(int reports) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The count starts with the next write to a live receiver handle.
    unplugAfter_ = reports;
}

void SimulatedHid::SetHardwareIds(std::vector<std::wstring> ids) {
    std::lock_guard<std::mutex> lock(mutex_);
    hardwareIds_ = std::move(ids);
}

void SimulatedHid::AddOtherDevice(std::vector<std::wstring> ids) {
    std::lock_guard<std::mutex> lock(mutex_);
    others_.push_back(std::move(ids));
}

// As flock: one handle at a time holds it, until it lets go or is closed.
HidLock SimulatedHid::Lock(HidHandle handle, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The holding handle can take the lock again. SetLockedElsewhere blocks every handle, and a
    // timeout returns Busy.
    const bool had = replied_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return !lockedElsewhere_ && (lockHolder_ == kInvalidHandle || lockHolder_ == handle);
    });
    if (!had) return HidLock::Busy;
    lockHolder_ = handle;
    if (!lockAbandoned_) return HidLock::Had;
    // The abandoned flag is spent by the first successful Lock after SetLockAbandoned.
    lockAbandoned_ = false;
    return HidLock::Abandoned;
}

void SimulatedHid::Unlock(HidHandle handle) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A handle that does not hold the lock changes nothing.
        if (lockHolder_ == handle) lockHolder_ = kInvalidHandle;
    }
    replied_.notify_all();
}

void SimulatedHid::SetLockAbandoned() {
    std::lock_guard<std::mutex> lock(mutex_);
    lockAbandoned_ = true;
}

void SimulatedHid::SetStaleCopiesBeforeReply(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    staleCopiesBeforeReply_ = count;
}

void SimulatedHid::SetLockedElsewhere(bool locked) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lockedElsewhere_ = locked;
    }
    // The notify lets waiting Locks recheck the predicate once the lock is cleared.
    replied_.notify_all();
}

void SimulatedHid::SetReplyDelay(int milliseconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    replyDelayMs_ = milliseconds;
}

void SimulatedHid::SendUnsolicited(int count) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only readers open now get these reports. Later readers get nothing.
        for (int i = 0; i < count; ++i) BroadcastLocked(UnsolicitedLocked());
    }
    replied_.notify_all();
}

void SimulatedHid::SetReportsBeforeReply(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    reportsBeforeReply_ = count;
}

void SimulatedHid::SetEchoOnReadsOnly(bool readsOnly) {
    std::lock_guard<std::mutex> lock(mutex_);
    echoOnReadsOnly_ = readsOnly;
}

void SimulatedHid::SetNoisyByte1(bool noisy) {
    std::lock_guard<std::mutex> lock(mutex_);
    noisyByte1_ = noisy;
}

void SimulatedHid::SetRefuseWrites(bool refuse) {
    std::lock_guard<std::mutex> lock(mutex_);
    refuseWrites_ = refuse;
}

void SimulatedHid::SetWriteStall(int milliseconds) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        writeStallMs_ = milliseconds;
    }
    // Setting 0 wakes held writes early, but they still return false. Another non-zero value
    // leaves their end times unchanged.
    replied_.notify_all();
}

int SimulatedHid::StalledWrites() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stalledWrites_;
}

void SimulatedHid::SetFailOpenRead(bool fail) {
    std::lock_guard<std::mutex> lock(mutex_);
    failOpenRead_ = fail;
}

std::size_t SimulatedHid::OpenHandles() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // This counts every handle not yet closed, including dead ones and other-device handles.
    return handles_.size();
}

}  // namespace zelkor

namespace zelkor {

SimulatedHid* SimulatedBus::Of(const std::string& path) const {
    // The first receiver in plug order that owns the path wins, so sockets need distinct paths.
    for (SimulatedHid* receiver : receivers_)
        if (receiver->Owns(path)) return receiver;
    return nullptr;
}

SimulatedHid* SimulatedBus::Of(HidHandle handle) const {
    for (SimulatedHid* receiver : receivers_)
        if (receiver->Owns(handle)) return receiver;
    return nullptr;
}

std::vector<HidInterfaceInfo> SimulatedBus::Enumerate() {
    std::vector<HidInterfaceInfo> list;
    for (SimulatedHid* receiver : receivers_)
        for (HidInterfaceInfo& device : receiver->Enumerate()) list.push_back(std::move(device));
    return list;
}

HidHandle SimulatedBus::OpenWrite(const std::string& path) {
    SimulatedHid* receiver = Of(path);
    return receiver ? receiver->OpenWrite(path) : kInvalidHandle;
}

HidHandle SimulatedBus::OpenRead(const std::string& path) {
    SimulatedHid* receiver = Of(path);
    return receiver ? receiver->OpenRead(path) : kInvalidHandle;
}

bool SimulatedBus::Write(HidHandle handle, const std::uint8_t* report, int timeoutMs) {
    SimulatedHid* receiver = Of(handle);
    return receiver && receiver->Write(handle, report, timeoutMs);
}

HidIo SimulatedBus::Read(HidHandle handle, std::uint8_t* report, int timeoutMs) {
    SimulatedHid* receiver = Of(handle);
    return receiver ? receiver->Read(handle, report, timeoutMs) : HidIo::Failed;
}

void SimulatedBus::Close(HidHandle handle) {
    if (SimulatedHid* receiver = Of(handle)) receiver->Close(handle);
}

HidLock SimulatedBus::Lock(HidHandle handle, int timeoutMs) {
    SimulatedHid* receiver = Of(handle);
    // A handle no receiver owns reports Had rather than Busy.
    return receiver ? receiver->Lock(handle, timeoutMs) : HidLock::Had;
}

void SimulatedBus::Unlock(HidHandle handle) {
    if (SimulatedHid* receiver = Of(handle)) receiver->Unlock(handle);
}

}  // namespace zelkor
