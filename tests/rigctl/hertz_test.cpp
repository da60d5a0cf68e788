/*
 * Table tests for ParseKilohertz and TuningKilohertz. ParseKilohertz turns a client's frequency
 * text in hertz into kilohertz rounded half up, or nullopt when the text is rejected.
 * TuningKilohertz also demands that the value, as written, lies in the receiver's range. Each case
 * runs under SCOPED_TRACE with its text, so a failure names its input.
 */
#include <gtest/gtest.h>

#include <optional>

#include "rigctl/hertz.h"

namespace zelkor::rigctl {
namespace {

TEST(ParseKilohertz, RoundsClientFrequenciesToTheNearestKilohertz) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> kilohertz;
    } cases[] = {
        {"145000000", 145000},
        {"145000000.000000", 145000},
        {"+145000000", 145000},
        {"145000499.999999", 145000},  // the fraction never carries past the half
        {"145000500", 145001},
        {"99500", 100},
        {"99499.999999", 99},
        {"2500000499.999999", 2500000},
        {"2500000500.000000", 2500001},
        {"1.45e8", 145000},
        {"1.45E+08", 145000},
        {"145000000000e-3", 145000},
        {".5", 0},
        {"0", 0},
        {"000000000000000000145000000", 145000},
        {"", std::nullopt},
        {".", std::nullopt},
        {"-145000000", std::nullopt},
        {"abc", std::nullopt},
        {"145000000Hz", std::nullopt},
        {"145 000", std::nullopt},
        {"145000000.0.0", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"0x8a", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"1e99", std::nullopt},
        {"99999999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseKilohertz(c.text), c.kilohertz);
    }
}

// The range of 100000 to 2500000000 Hz is checked on the hertz before rounding. So 99500, which
// would round to 100 kHz, and 2500000499, which would round to 2500000, are both refused.
TEST(TuningKilohertz, TakesOnlyTheReceiversRangeAsWritten) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> kilohertz;
    } cases[] = {
        {"100000", 100},
        {"100000.000000", 100},
        {"1e5", 100},
        {"145000499.999999", 145000},
        {"2500000000", 2500000},
        {"2500000000.000000", 2500000},
        {"2.5e9", 2500000},
        // Would round into the range, but is outside it as written.
        {"99999.999999", std::nullopt},
        {"99500", std::nullopt},
        {"2500000000.000001", std::nullopt},
        {"2.5000000001e9", std::nullopt},
        {"9.99999999e4", std::nullopt},
        {"2500000001", std::nullopt},
        {"2500000499", std::nullopt},
        {"0", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TuningKilohertz(c.text), c.kilohertz);
    }
}

}  // namespace
}  // namespace zelkor::rigctl
