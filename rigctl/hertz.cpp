#include "rigctl/hertz.h"

#include <algorithm>

#include "rigctl/protocol.h"

namespace zelkor::rigctl {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

struct Hertz {
    std::uint64_t whole = 0;
    bool fraction = false;  // a non-zero part below 1 Hz was dropped
};

std::optional<Hertz> ParseHertz(const std::string& text) {
    // Digits are kept as text and shifted by the exponent, so 2500000499.999999
    // is judged exactly, with no floating point in the way.
    std::size_t i = 0;
    if (i < text.size() && text[i] == '+') ++i;
    std::string digits;
    long fractionDigits = 0;
    while (i < text.size() && IsDigit(text[i])) digits += text[i++];
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) {
            digits += text[i++];
            ++fractionDigits;
        }
    }
    if (digits.empty()) return std::nullopt;
    long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
        if (i == text.size()) return std::nullopt;
        while (i < text.size() && IsDigit(text[i])) {
            if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
            ++i;
        }
        if (negative) exponent = -exponent;
    }
    if (i != text.size()) return std::nullopt;

    const std::size_t firstSignificant = digits.find_first_not_of('0');
    if (firstSignificant == std::string::npos) return Hertz{};
    digits.erase(0, firstSignificant);
    const long scale = exponent - fractionDigits;
    constexpr long kMaxIntegerDigits = 15;  // far beyond any receiver
    std::string integer;
    Hertz hertz;
    if (scale >= 0) {
        if (long(digits.size()) + scale > kMaxIntegerDigits) return std::nullopt;
        integer = digits + std::string(std::size_t(scale), '0');
    } else {
        const std::size_t dropped = std::min(digits.size(), std::size_t(-scale));
        integer = digits.substr(0, digits.size() - dropped);
        if (long(integer.size()) > kMaxIntegerDigits) return std::nullopt;
        hertz.fraction = digits.find_first_not_of('0', digits.size() - dropped) != std::string::npos;
    }
    for (char c : integer) hertz.whole = hertz.whole * 10 + std::uint64_t(c - '0');
    return hertz;
}

}  // namespace

std::optional<std::uint64_t> ParseKilohertz(const std::string& text) {
    const auto hertz = ParseHertz(text);
    if (!hertz) return std::nullopt;
    // The dropped fraction is below 1 Hz, so it can never carry the remainder
    // past the half-kHz mark: the integer part alone decides the rounding.
    return (hertz->whole + 500) / 1000;
}

std::optional<std::uint32_t> TuningKilohertz(const std::string& text) {
    const auto hertz = ParseHertz(text);
    if (!hertz || hertz->whole < kRxStartHz || hertz->whole > kRxEndHz ||
        (hertz->whole == kRxEndHz && hertz->fraction))
        return std::nullopt;
    const std::uint64_t kilohertz = (hertz->whole + 500) / 1000;
    return std::uint32_t(kilohertz);
}

}  // namespace zelkor::rigctl
