#include "device/report.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "device/link.h"
#include "device/pause.h"

namespace zelkor {

bool ReplyHabits::Echoes(std::uint8_t code) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return codes_[code].echoes >= kEchoesToTrust;
}

bool ReplyHabits::WorthLooking(std::uint8_t code) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return codes_[code].misses < kLooksWithoutEcho;
}

void ReplyHabits::Learn(std::uint8_t code, bool echoed) {
    std::lock_guard<std::mutex> lock(mutex_);
    Code& c = codes_[code];
    if (echoed) {
        c.misses = 0;
        if (c.echoes < kEchoesToTrust) ++c.echoes;
    } else {
        c.echoes = 0;
        if (c.misses < kLooksWithoutEcho) ++c.misses;
    }
}

void ReplyHabits::Doubt(std::uint8_t code) {
    std::lock_guard<std::mutex> lock(mutex_);
    codes_[code] = Code{};
}

void ReplyHabits::Forget() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::fill(std::begin(codes_), std::end(codes_), Code{});
}

void ReplyHabits::Seen(const std::string& receiver) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (receiver == receiver_) return;
    receiver_ = receiver;
    std::fill(std::begin(codes_), std::end(codes_), Code{});
}

namespace {

using Report = std::uint8_t[REPORT_SIZE];
using Clock = LinkClock;

// At most what a device can have queued for one reader (hidraw keeps 64).
constexpr int kMaxStaleReports = 256;

// One request, one reply. A transfer that fails leaves the zero-filled
// reply, i.e. status 0; the trace is told why.
std::uint8_t Exchange(DeviceLink& link, HidHandle hWrite, HidHandle hRead, const Report& out, Report& in) {
    HidBackend& hid = link.Backend();
    const std::uint8_t code = out[1];
    link.SettleOwedReads(hRead);
    // Anything already queued was sent before this request: never its answer.
    for (int i = 0; i < kMaxStaleReports && hid.Read(hRead, in, 0) == HidIo::Ok; ++i)
        hid.Note("  discarded: queued before the request");
    std::memset(in, 0, REPORT_SIZE);
    const Clock::time_point cutoff = link.ReplyCutoff();
    if (!hid.Write(hWrite, out, std::min(MillisecondsUntil(cutoff), REPLY_TIMEOUT_MS))) {
        hid.Note("< no reply: write failed");
        return 0;
    }
    const auto sent = Clock::now();
    const auto replyBy = std::min(cutoff, sent + std::chrono::milliseconds(REPLY_TIMEOUT_MS));
    const bool echoes = link.Habits().Echoes(code);
    bool passedOver = false;
    Report report = {};
    HidIo io;
    // Bounded by time, not by what arrives: a device may never stop sending.
    while ((io = Clock::now() < replyBy ? hid.Read(hRead, report, MillisecondsUntil(replyBy))
                                        : HidIo::Timeout) == HidIo::Ok) {
        if (!echoes || report[1] == code) {
            if (report[1] == code) {
                link.Habits().Learn(code, true);
            } else if (link.Habits().WorthLooking(code)) {
                // Whether the receiver echoes shows in what follows; looked
                // at before the next request on this pair, or its close.
                link.OweReads(hRead, code, DeviceLink::Owed::Echo,
                              Clock::now() + std::chrono::milliseconds(ReplyHabits::kEchoLookMs));
            } else {
                link.Habits().Learn(code, false);
            }
            std::memcpy(in, report, REPORT_SIZE);
            return in[2];
        }
        passedOver = true;
        hid.Note("  discarded: not the reply (byte 1 is not the command)");
    }
    if (io == HidIo::Failed) {
        hid.Note("< no reply: device gone");
        link.ForgetReceiver();
        return 0;
    }
    if (passedOver) link.Habits().Doubt(code);
    hid.Note("< no reply: timeout");
    link.OweReads(hRead, code, echoes ? DeviceLink::Owed::EchoedReply : DeviceLink::Owed::Reply,
                  sent + std::chrono::milliseconds(LATE_REPLY_LIMIT_MS));
    return 0;
}

}  // namespace

std::uint8_t HIDWriteCommand(DeviceLink& link, HidHandle hWrite, HidHandle hRead, std::uint8_t code,
                             const void* payload, std::uint8_t length) {
    Report au8BufOut = {};
    Report au8BufIn = {};
    au8BufOut[0] = 0;
    au8BufOut[1] = code;
    if (payload) std::memcpy(au8BufOut + 2, payload, std::min<std::size_t>(length, MAX_PAYLOAD));
    Pause(COMMAND_PAUSE_MS);
    return Exchange(link, hWrite, hRead, au8BufOut, au8BufIn);
}

std::uint8_t HIDReadCommand(DeviceLink& link, HidHandle hWrite, HidHandle hRead, std::uint8_t code,
                            void* destination, std::uint8_t length) {
    Report au8BufOut = {};
    Report au8BufIn = {};
    au8BufOut[0] = 0;
    au8BufOut[1] = code;
    Pause(COMMAND_PAUSE_MS);
    const std::uint8_t status = Exchange(link, hWrite, hRead, au8BufOut, au8BufIn);
    if (destination)
        std::memcpy(destination, au8BufIn + 3, std::min<std::size_t>(length, MAX_READ_DATA));
    return status;
}

std::uint8_t HIDSetFreq(DeviceLink& link, HidHandle hWrite, HidHandle hRead, std::uint32_t kilohertz) {
    Report au8BufOut = {};
    Report au8BufIn = {};
    const std::uint32_t hertz = kilohertz * 1000u;
    au8BufOut[0] = 0;
    au8BufOut[1] = CMD_SET_FREQ;
    for (int i = 0; i < 4; ++i) au8BufOut[2 + i] = static_cast<std::uint8_t>(hertz >> (8 * i));
    return Exchange(link, hWrite, hRead, au8BufOut, au8BufIn);
}

std::uint8_t HIDReset(DeviceLink& link, HidHandle hWrite, HidHandle hRead) {
    Report au8BufOut = {};
    Report au8BufIn = {};
    au8BufOut[0] = 0;
    au8BufOut[1] = CMD_RESET_TO_BOOTLOADER;
    return Exchange(link, hWrite, hRead, au8BufOut, au8BufIn);
}

}  // namespace zelkor
