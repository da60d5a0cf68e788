// The receiver's report protocol: command codes and the four exchanges.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "device/hid.h"

namespace zelkor {

constexpr std::uint8_t REPLY_OK = 1;
constexpr unsigned COMMAND_PAUSE_MS = 10;
// A receiver that never answers must not freeze the program: after this the
// exchange ends with the zero-filled reply, i.e. status 0.
constexpr int REPLY_TIMEOUT_MS = 1000;
// A receiver answers every request once, if at all, within this of it: a
// reply later than the timeout is still taken off the wire until then, so
// that it never reads as a later request's answer.
constexpr int LATE_REPLY_LIMIT_MS = 1400;

constexpr std::size_t MAX_PAYLOAD = REPORT_SIZE - 2;    // 63
constexpr std::size_t MAX_READ_DATA = REPORT_SIZE - 3;  // 62

enum : std::uint8_t {
    CMD_SET_FREQ = 0x65,
    CMD_GET_FREQ = 0x66,
    CMD_SET_LNA_ENABLE = 0x6E,
    CMD_SET_RF_FILTER = 0x71,
    CMD_SET_MIXER_GAIN = 0x72,
    CMD_SET_IF_GAIN = 0x75,
    CMD_SET_IF_FILTER = 0x7A,
    CMD_SET_BIAS_T = 0x7E,
    CMD_GET_LNA_ENABLE = 0x96,
    CMD_GET_RF_FILTER = 0x99,
    CMD_GET_MIXER_GAIN = 0x9A,
    CMD_GET_IF_GAIN = 0x9D,
    CMD_GET_IF_FILTER = 0xA2,
    CMD_GET_BIAS_T = 0xA6,
    CMD_RESET_TO_BOOTLOADER = 0xFF,
};

using LinkClock = std::chrono::steady_clock;

// Which report is a request's reply. Byte 1 of a reply is left open by the
// protocol: some receivers put the command code there, some noise, some
// only for some commands. So a report with the code is preferred, and what
// a receiver does is learnt per command:
// - Reports queued before the request are dropped before it is sent.
// - A report with the code in byte 1 is the reply, whatever came before it.
// - While nothing is known for a code, a report without it is held, and
//   one with the code is looked for: kEchoLookLongMs (the reply may queue
//   behind the report held, a USB polling interval or more later), or only
//   kEchoLookMs once this receiver has shown replies without their code
//   and none with it. The held one is
//   the reply only when none comes. So stale or unsolicited reports are
//   passed over from the first exchange of a fresh process on, as long as
//   the receiver echoes.
// - A code echoes once kEchoesToTrust exchanges in a row showed it; then
//   a report without it is never its reply, and a timeout after one was
//   passed over makes the code unknown again (the receiver may have stopped
//   echoing: that exchange fails, the next one finds out).
// - A code is plain once kLooksWithoutEcho exchanges in a row showed no
//   report with it; then the first report is its reply, with no look.
// - Everything is forgotten when the receiver leaves (unplugged, gone to
//   its bootloader, another one found) or may have (a device notice).
// What cannot be told apart: a receiver that never echoes and sends stale
// or unsolicited reports before its reply. Its first report is taken, and
// the user sees that report's value as the reading.
class ReplyHabits {
public:
    static constexpr int kEchoLookMs = 50;
    static constexpr int kEchoLookLongMs = 300;
    static constexpr int kEchoesToTrust = 2;
    static constexpr int kLooksWithoutEcho = 3;
    enum class Habit { Unknown, Echoes, Plain };

    Habit Of(std::uint8_t code) const;
    // How long to look for a report with the code after one without it.
    int LookMs() const;
    // One exchange of `code` is over; `echoed`: its reply carried the code.
    void Learn(std::uint8_t code, bool echoed);
    // No reply came although a report without the code was passed over.
    void Doubt(std::uint8_t code);
    void Forget();
    // Forgets everything unless `receiver` is the one seen last.
    void Seen(const std::string& receiver);

private:
    struct Code {
        std::uint8_t echoes = 0;  // exchanges in a row that showed the code
        std::uint8_t misses = 0;  // exchanges in a row that did not
    };
    mutable std::mutex mutex_;
    std::string receiver_;
    bool anyEchoed_ = false;
    bool anyPlain_ = false;
    Code codes_[256];
};

// What an exchange run for a transaction must keep to, and what it leaves
// owed. Without one, an exchange has only its own reply timeout.
struct ReplyWait {
    // The reply comes by then, or the exchange fails; nothing is written
    // from then on.
    LinkClock::time_point cutoff = LinkClock::time_point::max();
    // False once nobody waits for the reply any more: nothing is written.
    std::function<bool()> mayWrite;
    // Set when no reply came: until then the receiver may still send it,
    // and every report read is taken as that late reply.
    LinkClock::time_point owedUntil{};
    // Set when the device went away during the exchange.
    bool gone = false;
};

class DeviceLink;

// The four exchanges on an open pair, through the link's backend. Each
// returns the reply's status byte. Lengths beyond what a report can carry
// are cut to fit (63 payload bytes, 62 reply bytes). Each ends by the wait's
// cutoff, and at most REPLY_TIMEOUT_MS after its request.
std::uint8_t HIDWriteCommand(DeviceLink& link, HidHandle hWrite, HidHandle hRead, std::uint8_t code,
                             const void* payload, std::uint8_t length, ReplyWait* wait = nullptr);
std::uint8_t HIDReadCommand(DeviceLink& link, HidHandle hWrite, HidHandle hRead, std::uint8_t code,
                            void* destination, std::uint8_t length, ReplyWait* wait = nullptr);
// Sends kilohertz x 1000 hertz.
std::uint8_t HIDSetFreq(DeviceLink& link, HidHandle hWrite, HidHandle hRead, std::uint32_t kilohertz,
                        ReplyWait* wait = nullptr);
// The same exchange for any whole number of hertz (a corrected frequency).
std::uint8_t SetFrequencyInHertz(DeviceLink& link, HidHandle hWrite, HidHandle hRead, std::uint32_t hertz,
                                  ReplyWait* wait = nullptr);
std::uint8_t HIDReset(DeviceLink& link, HidHandle hWrite, HidHandle hRead, ReplyWait* wait = nullptr);

}  // namespace zelkor
