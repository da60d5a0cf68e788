/*
 * Parses a ppm correction into an exact integer count of millionths of a ppm, and applies it in
 * integer arithmetic only. ToWire multiplies by 1 + c. FromWire divides by 1 + c, then prefers a
 * whole-kilohertz neighbour that ToWire maps to the same wire value.
 */
#include "device/correction.h"

#include <limits>

namespace zelkor {
namespace {

constexpr std::int64_t kMicro = 1000000;         // micro-ppm in a ppm
constexpr std::int64_t kWhole = kMicro * kMicro;  // micro-ppm in the factor 1
constexpr int kMaxDecimals = 6;

// a / b to the nearest integer, halves up; b > 0.
std::int64_t RoundHalfUp(std::int64_t a, std::int64_t b) {
    // This computes the floor of (2a + b) / 2b; the negative branch is a ceiling division of -n,
    // which gives that floor. Example: a = -1, b = 2 gives n = 0, so -0.5 rounds to 0; a = 3, b =
    // 2 gives 8 / 4 = 2.
    const std::int64_t n = 2 * a + b, d = 2 * b;
    return n >= 0 ? n / d : -((-n + d - 1) / d);
}

std::uint32_t Saturate(std::int64_t hertz) {
    if (hertz < 0) return 0;
    if (hertz > std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(hertz);
}

}  // namespace

std::optional<FrequencyCorrection> FrequencyCorrection::Parse(const std::string& text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t whole = 0;
    const std::size_t digitsStart = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        whole = whole * 10 + (text[i] - '0');
        // Checked after each digit, so a long run of digits is refused before it can overflow.
        if (whole > kMaxCorrectionPpm) return std::nullopt;
    }
    if (i == digitsStart) return std::nullopt;
    std::int64_t fraction = 0;
    int decimals = 0;
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            if (++decimals > kMaxDecimals) return std::nullopt;
            fraction = fraction * 10 + (text[i] - '0');
        }
        if (decimals == 0) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    // Pads the fraction to six digits: "1.25" gives 25, then 250000, so micro is 1,250,000.
    for (int d = decimals; d < kMaxDecimals; ++d) fraction *= 10;
    const std::int64_t micro = whole * kMicro + fraction;
    // Catches "200.5", whose whole part passed the per-digit check.
    if (micro > kMaxCorrectionPpm * kMicro) return std::nullopt;
    return FrequencyCorrection(negative ? -micro : micro);
}

std::string FrequencyCorrection::ParseError(const std::string& option, const std::string& text) {
    return "'" + option + "' takes ppm from -200 to 200 (at most 6 decimals), not '" + text + "'";
}

std::uint32_t FrequencyCorrection::ToWire(std::uint64_t hertz) const {
    if (hertz > std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
    // Example: 100,000,000 Hz at 1.25 ppm adds 10^8 x 1,250,000 / 10^12 = 125, so 100,000,125 goes
    // out.
    const auto f = static_cast<std::int64_t>(hertz);
    // f x ppm stays below 2^63: 2^32 x 2 x 10^8.
    return Saturate(f + RoundHalfUp(f * microPpm_, kWhole));
}

std::uint32_t FrequencyCorrection::FromWire(std::uint32_t wireHertz) const {
    const auto w = static_cast<std::int64_t>(wireHertz);
    // w / (1 + c) = w - w c / (1 + c), in micro-ppm.
    const std::int64_t nearest = w + RoundHalfUp(-w * microPpm_, kWhole + microPpm_);
    // Of the two hertz one away, only a whole kilohertz that ToWire sends to this same wire value
    // replaces the nearest.
    if (nearest % 1000 != 0) {
        for (const std::int64_t other : {nearest - 1, nearest + 1})
            if (other >= 0 && other % 1000 == 0 && ToWire(static_cast<std::uint64_t>(other)) == wireHertz)
                return Saturate(other);
    }
    return Saturate(nearest);
}

}  // namespace zelkor
