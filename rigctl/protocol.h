// The vocabulary of the rig-control library's network protocol as this
// port speaks it: the library's error codes, the receiver's limits, and the
// little the protocol needs from the receiver.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device/receiver_settings.h"

namespace zelkor::rigctl {

// Codes of the library's error table carried in "RPRT n" lines, under the
// library's own names.
enum : int {
    RIG_OK = 0,
    RIG_EINVAL = -1,     // invalid argument
    RIG_ETIMEOUT = -5,
    RIG_EIO = -6,
    RIG_EPROTO = -8,     // protocol error
    RIG_ERJCTED = -9,    // command rejected by the radio
    RIG_ENAVAIL = -11,   // not available
};

constexpr std::uint32_t kRxStartHz = MIN_FREQUENCY_KHZ * 1000;
constexpr std::uint32_t kRxEndHz = MAX_FREQUENCY_KHZ * 1000;
// No S-meter on this receiver: `l STRENGTH` answers this fixed value (dB
// relative to S9, i.e. roughly S0).
constexpr int kFixedStrengthDb = -54;
// Longer lines (line end not counted) are dropped whole and answered with
// RIG_EPROTO.
constexpr std::size_t kMaxLineBytes = 1024;

// What the protocol needs from the receiver. Each call is one device-link
// transaction (at most about 2 s); results are RIG_OK or a negative code of
// the table above.
class Receiver {
public:
    virtual ~Receiver() = default;
    virtual int GetFrequency(std::uint32_t* hertz) = 0;
    virtual int SetFrequency(std::uint32_t kilohertz) = 0;
};

}  // namespace zelkor::rigctl
