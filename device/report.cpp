/*
 * Tracks, under one mutex, how the receiver marks its replies per command code, and runs the
 * single request-and-reply exchange that every command here goes through. Each command function
 * builds a zero-filled report with byte 0 zero and the code in byte 1, then calls Exchange.
 * Exchange drops stale reports, writes the request, and reads until it gets a report with the
 * code, a plain reply, or runs out of time. It reads ReplyHabits before reading and teaches it
 * afterwards, so one exchange shapes how the next exchange of the same code picks its reply. The
 * result is byte 2 of the chosen report, or 0.
 */
#include "device/report.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "device/link.h"
#include "device/pause.h"

namespace zelkor {

// Learn zeroes one counter whenever it raises the other, so at most one of them is non-zero and
// the order of these checks never decides. A code with neither count at its threshold is Unknown.
ReplyHabits::Habit ReplyHabits::Of(std::uint8_t code) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Code& c = codes_[code];
    if (c.echoes >= kEchoesToTrust) return Habit::Echoes;
    if (c.misses >= kLooksWithoutEcho) return Habit::Plain;
    return Habit::Unknown;
}

int ReplyHabits::LookMs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The short look applies only when this receiver has shown plain replies and never an echoed
    // one. A single echo, or no history at all, keeps the long look.
    return anyPlain_ && !anyEchoed_ ? kEchoLookMs : kEchoLookLongMs;
}

void ReplyHabits::Learn(std::uint8_t code, bool echoed) {
    std::lock_guard<std::mutex> lock(mutex_);
    Code& c = codes_[code];
    (echoed ? anyEchoed_ : anyPlain_) = true;
    if (echoed) {
        c.misses = 0;
        // Counts stop at their thresholds, so a uint8_t never wraps. Example: after two echoes in
        // a row, echoes stays 2; one plain reply then sets it to 0 and misses to 1.
        if (c.echoes < kEchoesToTrust) ++c.echoes;
    } else {
        c.echoes = 0;
        if (c.misses < kLooksWithoutEcho) ++c.misses;
    }
}

void ReplyHabits::Doubt(std::uint8_t code) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Both counts go back to zero, so the code is Unknown and the next exchange holds and looks
    // again. The receiver-wide flags are kept.
    codes_[code] = Code{};
}

void ReplyHabits::Forget() {
    std::lock_guard<std::mutex> lock(mutex_);
    anyEchoed_ = anyPlain_ = false;
    std::fill(std::begin(codes_), std::end(codes_), Code{});
}

void ReplyHabits::Seen(const std::string& receiver) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The same receiver keeps what was learnt; any other string clears everything, as Forget does.
    if (receiver == receiver_) return;
    receiver_ = receiver;
    anyEchoed_ = anyPlain_ = false;
    std::fill(std::begin(codes_), std::end(codes_), Code{});
}

namespace {

using Report = std::uint8_t[REPORT_SIZE];
using Clock = LinkClock;

// At most what a device can have queued for one reader (hidraw keeps 64).
constexpr int kMaxStaleReports = 256;

// Out of time only when a wait is given and either its cutoff has passed or its mayWrite hook is
// set and returns false. With no wait, this is never true.
bool OutOfTime(const ReplyWait* wait) {
    return wait && (Clock::now() >= wait->cutoff || (wait->mayWrite && !wait->mayWrite()));
}

// One request, one reply. A transfer that fails leaves the zero-filled
// reply, i.e. status 0; the trace is told why.
std::uint8_t Exchange(DeviceLink& link, HidHandle hWrite, HidHandle hRead, const Report& out, Report& in,
                      ReplyWait* wait) {
    HidBackend& hid = link.Backend();
    const std::uint8_t code = out[1];
    // Anything already queued was sent before this request: never its answer.
    for (int i = 0; i < kMaxStaleReports && hid.Read(hRead, in, 0) == HidIo::Ok; ++i)
        hid.Note("  discarded: queued before the request");
    // Clears whatever the drain read, so each early return below leaves status byte 0.
    std::memset(in, 0, REPORT_SIZE);
    if (OutOfTime(wait)) {
        hid.Note("< no reply: not sent, out of time");
        return 0;
    }
    const Clock::time_point cutoff = wait ? wait->cutoff : Clock::time_point::max();
    if (!hid.Write(hWrite, out, std::min(MillisecondsUntil(cutoff), REPLY_TIMEOUT_MS))) {
        hid.Note("< no reply: write failed");
        return 0;
    }
    const auto sent = Clock::now();
    // The reply deadline counts from after the write and is capped by the wait's cutoff. Example:
    // a cutoff 300 ms after sending ends reading then, not at 1000 ms.
    const auto replyBy = std::min(cutoff, sent + std::chrono::milliseconds(REPLY_TIMEOUT_MS));
    ReplyHabits& habits = link.Habits();
    // Read once, before any report arrives, so what this exchange learns applies only from the
    // next exchange on.
    const ReplyHabits::Habit habit = habits.Of(code);
    bool held = false;  // `in` holds a report without the code
    bool passedOver = false;
    // Once a report is held, reading ends at the earlier of replyBy and the end of the look.
    Clock::time_point lookUntil = replyBy;
    Report report = {};
    HidIo io;
    // Bounded by time, not by what arrives: a device may never stop sending.
    for (;;) {
        const auto until = std::min(replyBy, lookUntil);
        // A deadline already passed counts as a timeout, without calling Read.
        io = Clock::now() < until ? hid.Read(hRead, report, MillisecondsUntil(until)) : HidIo::Timeout;
        if (io != HidIo::Ok) break;
        // A report with the code is the reply under every habit, and it replaces any held report.
        if (report[1] == code) {
            if (held) hid.Note("  the reply: the report held before is discarded");
            habits.Learn(code, true);
            std::memcpy(in, report, REPORT_SIZE);
            return in[2];
        }
        // For a plain code, the first report after the request is the reply, with no waiting.
        if (habit == ReplyHabits::Habit::Plain) {
            habits.Learn(code, false);
            std::memcpy(in, report, REPORT_SIZE);
            return in[2];
        }
        // For an Unknown code, only the first report without the code is held; later ones fall
        // through and are discarded. Holding starts the look: 300 ms with the long look, or 50 ms
        // with the short one.
        if (habit == ReplyHabits::Habit::Unknown && !held) {
            hid.Note("  held: byte 1 is not the command; looking for a report that has it");
            std::memcpy(in, report, REPORT_SIZE);
            held = true;
            lookUntil = Clock::now() + std::chrono::milliseconds(habits.LookMs());
            continue;
        }
        // Reached for an Echoes code, or for an Unknown code that already holds a report.
        passedOver = true;
        hid.Note("  discarded: not the reply (byte 1 is not the command)");
    }
    // A failed read ends the exchange. The link forgets its receiver, the wait is marked gone, and
    // even a held report is cleared, so the status is 0.
    if (io == HidIo::Failed) {
        hid.Note("< no reply: device gone");
        link.ForgetReceiver();
        if (wait) wait->gone = true;
        std::memset(in, 0, REPORT_SIZE);
        return 0;
    }
    // Time ran out with a report held, so it becomes the reply and the code counts one exchange
    // without an echo.
    if (held) {
        hid.Note("  taken: the report held, as none with the command came");
        habits.Learn(code, false);
        return in[2];
    }
    // A timeout after passing over reports makes the code Unknown again, so the next exchange
    // holds such a report rather than dropping it.
    if (passedOver) habits.Doubt(code);
    hid.Note("< no reply: timeout");
    // The receiver may still answer, so the wait records until when: LATE_REPLY_LIMIT_MS after the
    // write.
    if (wait) wait->owedUntil = sent + std::chrono::milliseconds(LATE_REPLY_LIMIT_MS);
    return 0;
}

}  // namespace

// The payload goes in from byte 2, cut to MAX_PAYLOAD: a length of 255 copies 63 bytes. A null
// payload sends zeros. The pause comes before the drain and the write.
std::uint8_t HIDWriteCommand(DeviceLink& link, HidHandle hWrite, HidHandle hRead, std::uint8_t code,
                             const void* payload, std::uint8_t length, ReplyWait* wait) {
    Report au8BufOut = {};
    Report au8BufIn = {};
    au8BufOut[0] = 0;
    au8BufOut[1] = code;
    if (payload) std::memcpy(au8BufOut + 2, payload, std::min<std::size_t>(length, MAX_PAYLOAD));
    Pause(COMMAND_PAUSE_MS);
    return Exchange(link, hWrite, hRead, au8BufOut, au8BufIn, wait);
}

// Reply data starts at byte 3, after the code and status bytes. It reaches destination even when
// the exchange failed, as zeros, and at most MAX_READ_DATA bytes are copied.
std::uint8_t HIDReadCommand(DeviceLink& link, HidHandle hWrite, HidHandle hRead, std::uint8_t code,
                            void* destination, std::uint8_t length, ReplyWait* wait) {
    Report au8BufOut = {};
    Report au8BufIn = {};
    au8BufOut[0] = 0;
    au8BufOut[1] = code;
    Pause(COMMAND_PAUSE_MS);
    const std::uint8_t status = Exchange(link, hWrite, hRead, au8BufOut, au8BufIn, wait);
    if (destination)
        std::memcpy(destination, au8BufIn + 3, std::min<std::size_t>(length, MAX_READ_DATA));
    return status;
}

std::uint8_t HIDSetFreq(DeviceLink& link, HidHandle hWrite, HidHandle hRead, std::uint32_t kilohertz, ReplyWait* wait) {
    // The product is unsigned 32-bit: 2500000 kHz gives 2500000000 Hz, which fits, while anything
    // above 4294967 kHz wraps.
    return SetFrequencyInHertz(link, hWrite, hRead, kilohertz * 1000u, wait);
}

std::uint8_t SetFrequencyInHertz(DeviceLink& link, HidHandle hWrite, HidHandle hRead, std::uint32_t hertz, ReplyWait* wait) {
    Report au8BufOut = {};
    Report au8BufIn = {};
    au8BufOut[0] = 0;
    au8BufOut[1] = CMD_SET_FREQ;
    // Hertz go little-endian into bytes 2 to 5. Example: 145000000 = 0x08A48640 gives 40 86 A4 08.
    // Unlike the two command functions, no pause comes before this exchange.
    for (int i = 0; i < 4; ++i) au8BufOut[2 + i] = static_cast<std::uint8_t>(hertz >> (8 * i));
    return Exchange(link, hWrite, hRead, au8BufOut, au8BufIn, wait);
}

std::uint8_t HIDReset(DeviceLink& link, HidHandle hWrite, HidHandle hRead, ReplyWait* wait) {
    Report au8BufOut = {};
    Report au8BufIn = {};
    au8BufOut[0] = 0;
    // Only the code is sent; the payload bytes stay zero.
    au8BufOut[1] = CMD_RESET_TO_BOOTLOADER;
    return Exchange(link, hWrite, hRead, au8BufOut, au8BufIn, wait);
}

}  // namespace zelkor
