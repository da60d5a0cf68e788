// Frequencies as rig-control clients write them, in hertz.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zelkor::rigctl {

// A frequency in hertz as clients write it ("145000000", "145000000.000000",
// "1.45e8") rounded to the nearest kHz; nothing for anything else or values
// beyond any receiver.
std::optional<std::uint64_t> ParseKilohertz(const std::string& text);

// The same, but nothing unless the frequency as written (before rounding)
// lies in [kRxStartHz, kRxEndHz]: a client must never believe it tuned a
// frequency the receiver cannot.
std::optional<std::uint32_t> TuningKilohertz(const std::string& text);

}  // namespace zelkor::rigctl
