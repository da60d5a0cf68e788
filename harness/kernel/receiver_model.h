// The receiver as the kernel and system tests judge the product by: a model
// written from the report protocol alone (65-byte reports, the command table,
// status in byte 2, read data from byte 3, little-endian). It shares no code
// and no header with the product, so a wrong command code or byte order in
// the product cannot be confirmed by its own copy.
//
// Reports here are the 64 bytes that cross the wire, without the report ID:
// index 0 is the protocol's byte 1.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zelkor::guest {

using Wire = std::array<std::uint8_t, 64>;

// The protocol's numbering, shifted for the missing report ID.
constexpr std::size_t kCodeAt = 0;     // output byte 1: command code
constexpr std::size_t kPayloadAt = 1;  // output byte 2 on
constexpr std::size_t kOpenByteAt = 0; // input byte 1: left open by the protocol
constexpr std::size_t kStatusAt = 1;   // input byte 2
constexpr std::size_t kDataAt = 2;     // input byte 3 on
constexpr std::uint8_t kOk = 1;

// The command table, written out again on purpose.
namespace code {
constexpr std::uint8_t kSetFrequency = 0x65;
constexpr std::uint8_t kGetFrequency = 0x66;
constexpr std::uint8_t kSetLna = 0x6E;
constexpr std::uint8_t kSetRfFilter = 0x71;
constexpr std::uint8_t kSetMixerGain = 0x72;
constexpr std::uint8_t kSetIfGain = 0x75;
constexpr std::uint8_t kSetIfFilter = 0x7A;
constexpr std::uint8_t kSetBiasT = 0x7E;
constexpr std::uint8_t kGetLna = 0x96;
constexpr std::uint8_t kGetRfFilter = 0x99;
constexpr std::uint8_t kGetMixerGain = 0x9A;
constexpr std::uint8_t kGetIfGain = 0x9D;
constexpr std::uint8_t kGetIfFilter = 0xA2;
constexpr std::uint8_t kGetBiasT = 0xA6;
constexpr std::uint8_t kBootloader = 0xFF;
}  // namespace code

// What the receiver holds; the values after power-on.
struct ReceiverState {
    std::uint32_t frequencyHz = 100000000;
    std::uint8_t rfFilter = 5;
    std::uint8_t ifFilter = 0;
    std::uint8_t biasT = 0;
    std::uint8_t lna = 1;
    std::uint8_t mixerGain = 1;
    std::uint16_t ifGain = 0;
    bool operator==(const ReceiverState& o) const;
    bool operator!=(const ReceiverState& o) const { return !(*this == o); }
    // "frequency=...\nrf_filter=...\n...": the state file the guest scripts read.
    std::string Text() const;
};

// What the receiver puts in reply byte 1, which the protocol leaves open.
enum class Echo {
    All,    // the command code, on every reply
    Reads,  // the code on replies to reads, 0 on replies to writes
    None,   // always 0
    Noise,  // anything
};
std::optional<Echo> ParseEcho(const std::string& word);
const char* EchoName(Echo echo);

class ReceiverModel {
public:
    // The reply to one output report (`length` bytes, report ID stripped).
    // A fixed status other than 1 carries nothing out. Nothing when silent or
    // gone to the bootloader.
    std::optional<Wire> Answer(const std::uint8_t* data, std::size_t length);
    // The same reply without carrying anything out.
    std::optional<Wire> Preview(const std::uint8_t* data, std::size_t length) const;

    // Back from the bootloader: power-on values, and perhaps another habit.
    void Restart(std::optional<Echo> newEcho);

    // The RF band filter this receiver picks for a frequency.
    static std::uint8_t RfFilterFor(std::uint32_t hertz);

    ReceiverState state;
    Echo echo = Echo::All;
    bool silent = false;
    std::optional<std::uint8_t> fixedStatus;
    bool inBootloader = false;

private:
    // Carries out (when `apply`) and answers one request; false: refused.
    bool Decode(std::uint8_t command, const std::uint8_t* payload, ReceiverState& target, Wire& reply) const;
    std::uint8_t OpenByte(std::uint8_t command);
    std::uint32_t noise_ = 0x9E3779B9u;
};

}  // namespace zelkor::guest
