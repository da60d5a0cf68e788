// A receiver's crystal error in parts per million: the frequency sent is
// the one asked for times (1 + ppm / 10^6), and a frequency read back is
// divided by the same factor, so that a frequency tuned reads back as tuned.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zelkor {

constexpr int kMaxCorrectionPpm = 200;

class FrequencyCorrection {
public:
    // "-200" to "200", an optional sign and at most 6 decimals ("1.25",
    // "-0.5"); nothing for anything else.
    static std::optional<FrequencyCorrection> Parse(const std::string& text);
    // The one-line error for a text Parse refused, naming `option`.
    static std::string ParseError(const std::string& option, const std::string& text);

    FrequencyCorrection() = default;
    bool None() const { return microPpm_ == 0; }

    // What goes on the wire for the hertz asked for, rounded to whole hertz
    // (halves up); saturates at 32 bits.
    std::uint32_t ToWire(std::uint64_t hertz) const;
    // The hertz asked for that the wire value stands for, rounded. Where
    // two neighbouring hertz go out as the same wire value (a negative
    // correction), the whole kilohertz of the two is taken: every frequency
    // this program tunes is whole kilohertz, so it reads back as tuned.
    // Saturates at 32 bits.
    std::uint32_t FromWire(std::uint32_t wireHertz) const;

private:
    explicit FrequencyCorrection(std::int64_t microPpm) : microPpm_(microPpm) {}
    std::int64_t microPpm_ = 0;  // ppm x 10^6
};

}  // namespace zelkor
