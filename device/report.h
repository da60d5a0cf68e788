// The receiver's report protocol: command codes and the four exchanges.
#pragma once

#include <cstdint>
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

// Which report is a request's reply. Byte 1 of a reply is left open by the
// protocol: some receivers put the command code there, some noise, some
// only for some commands. So it is learnt per receiver and per command:
// - Reports queued before the request are dropped before it is sent.
// - While nothing is known for a code, the first report after the request
//   is its reply; a later one never replaces it.
// - A code echoes once two of its exchanges in a row showed a report with
//   the code in byte 1 after the request: the one taken, or, when that one
//   lacked it, one that followed within kEchoLookMs (looked for at most
//   kLooksWithoutEcho times in a row, so a receiver that never echoes
//   pays for it only a few times).
// - Then a report without the code is not that code's reply; what other
//   codes' replies carried never counts.
// - A reply without the code, or a timeout after a report without it was
//   passed over, makes the code unknown again: the receiver may have
//   stopped echoing.
// - Everything is forgotten when the receiver leaves (unplugged, gone to
//   its bootloader, another one found) or may have (a device notice).
// Counters saturate.
class ReplyHabits {
public:
    static constexpr int kEchoLookMs = 30;

    // Whether a reply to `code` must carry it in byte 1.
    bool Echoes(std::uint8_t code) const;
    // Whether, after a reply to `code` without it, a report with it is
    // still worth looking for.
    bool WorthLooking(std::uint8_t code) const;
    // One exchange of `code` is over; `echoed`: a report with the code came.
    void Learn(std::uint8_t code, bool echoed);
    // No reply came although a report without the code was passed over.
    void Doubt(std::uint8_t code);
    void Forget();
    // Forgets everything unless `receiver` is the one seen last.
    void Seen(const std::string& receiver);

private:
    static constexpr std::uint8_t kEchoesToTrust = 2;
    static constexpr std::uint8_t kLooksWithoutEcho = 3;
    struct Code {
        std::uint8_t echoes = 0;  // exchanges in a row that showed the code
        std::uint8_t misses = 0;  // exchanges in a row that did not
    };
    mutable std::mutex mutex_;
    std::string receiver_;
    Code codes_[256];
};

class DeviceLink;

// The four exchanges on an open pair, through the link's backend. Each
// returns the reply's status byte. Lengths beyond what a report can carry
// are cut to fit (63 payload bytes, 62 reply bytes). Each ends by the link's
// reply cutoff, and at most REPLY_TIMEOUT_MS after its request.
std::uint8_t HIDWriteCommand(DeviceLink& link, HidHandle hWrite, HidHandle hRead, std::uint8_t code,
                             const void* payload, std::uint8_t length);
std::uint8_t HIDReadCommand(DeviceLink& link, HidHandle hWrite, HidHandle hRead, std::uint8_t code,
                            void* destination, std::uint8_t length);
// Sends kilohertz x 1000 hertz.
std::uint8_t HIDSetFreq(DeviceLink& link, HidHandle hWrite, HidHandle hRead, std::uint32_t kilohertz);
// The same exchange for any whole number of hertz (a corrected frequency).
std::uint8_t SetFrequencyInHertz(DeviceLink& link, HidHandle hWrite, HidHandle hRead, std::uint32_t hertz);
std::uint8_t HIDReset(DeviceLink& link, HidHandle hWrite, HidHandle hRead);

}  // namespace zelkor
