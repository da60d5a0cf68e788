// The frequency correction: what goes on the wire is the frequency asked for
// times (1 + ppm / 10^6), to the nearest hertz, and what is read back is
// divided by the same factor, so that every frequency tuned reads back as
// tuned.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "device/correction.h"
#include "device/link_options.h"

namespace zelkor {
namespace {

FrequencyCorrection Ppm(const char* text) {
    const auto correction = FrequencyCorrection::Parse(text);
    EXPECT_TRUE(correction.has_value()) << text;
    return correction.value_or(FrequencyCorrection());
}

TEST(FrequencyCorrection, TakesADecimalFromMinus200To200WithAtMostSixDecimals) {
    for (const char* good : {"0", "10", "-10", "+10", "200", "-200", "1.25", "-0.5", "0.000001", "200.000000",
                             "007"})
        EXPECT_TRUE(FrequencyCorrection::Parse(good).has_value()) << good;
    for (const char* bad : {"", "-", "+", "abc", "200.000001", "201", "-201", "1e2", "1.", ".5", "1.1234567",
                            " 1", "1 ", "--1", "1,5", "0x10", "1.2.3", "99999999999999999999"})
        EXPECT_FALSE(FrequencyCorrection::Parse(bad).has_value()) << bad;
    EXPECT_TRUE(Ppm("0").None());
    EXPECT_TRUE(Ppm("-0.000000").None());
    EXPECT_FALSE(Ppm("0.000001").None());
    EXPECT_EQ(FrequencyCorrection::ParseError("--correction", "x"),
              "'--correction' takes ppm from -200 to 200 (at most 6 decimals), not 'x'");
}

// Each figure worked out by hand: hertz x (1 + ppm / 10^6), halves up.
TEST(FrequencyCorrection, SendsTheFrequencyTimesTheFactorRoundedToWholeHertz) {
    struct Case {
        const char* ppm;
        std::uint64_t asked;
        std::uint32_t sent;
    } cases[] = {
        {"10", 145000000, 145001450},
        {"0", 145000000, 145000000},
        {"200", 2500000000u, 2500500000u},
        {"-200", 100000, 99980},
        {"1.25", 7100000, 7100009},        // 7100008.875
        {"-0.3", 145000000, 144999957},    // 144999956.5
        {"-5", 100000, 100000},            // 99999.5
        {"5", 100000, 100001},             // 100000.5
        {"-0.2", 2500000000u, 2499999500u},
        {"200", 4294967295u, 4294967295u},  // past 32 bits: the largest
    };
    for (const Case& c : cases) EXPECT_EQ(Ppm(c.ppm).ToWire(c.asked), c.sent) << c.ppm << " ppm, " << c.asked;
}

TEST(FrequencyCorrection, ReadsBackEveryKilohertzAsTunedAndOtherHertzToTheNearest) {
    // Halves on the wire (the last three), where two hertz share a wire value.
    for (const char* ppm : {"10", "-10", "200", "-200", "1.25", "-0.3", "-5", "-0.000001", "0.5", "-123.456789"}) {
        const FrequencyCorrection correction = Ppm(ppm);
        int wrong = 0;
        for (std::uint32_t khz = 100; khz <= 2500000; ++khz) {
            const std::uint32_t hertz = khz * 1000;
            const std::uint32_t back = correction.FromWire(correction.ToWire(hertz));
            if (back != hertz && wrong++ < 3) ADD_FAILURE() << ppm << " ppm: " << hertz << " read back as " << back;
        }
        EXPECT_EQ(wrong, 0) << ppm << " ppm";
    }
    // A receiver tuned by someone else: the nearest hertz, worked out by hand.
    EXPECT_EQ(Ppm("10").FromWire(145001451), 145000001u);  // 145000000.99...
    EXPECT_EQ(Ppm("10").FromWire(100), 100u);
    EXPECT_EQ(Ppm("-200").FromWire(99980), 100000u);
    EXPECT_EQ(Ppm("-200").FromWire(4294967295u), 4294967295u) << "past 32 bits: the largest";
    EXPECT_EQ(Ppm("0").FromWire(123456789), 123456789u);
}

// The panels take both options from anywhere on their command line and
// leave the rest, in order, for their own switches.
TEST(LinkOptions, AreTakenOutOfTheArgumentsWithTheirValues) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> rest;
        const char* device;
        std::uint32_t sent;  // 100 MHz through the correction
        const char* error;
    } cases[] = {
        {{"--trace"}, {"--trace"}, "", 100000000, ""},
        {{"--device", "1-1", "--trace", "--correction", "-10"}, {"--trace"}, "1-1", 99999000, ""},
        {{"--absent", "--correction", "0.5", "--trace", "x"}, {"--absent", "--trace", "x"}, "", 100000050, ""},
        {{"--device", "a", "--device", "b"}, {}, "b", 100000000, ""},
        {{"--trace", "--device"}, {}, "", 0, "'--device' needs an argument"},
        {{"--correction", ""}, {}, "", 0, "'--correction' needs an argument"},
        {{"--correction", "250"}, {}, "", 0, "'--correction' takes ppm from -200 to 200 (at most 6 decimals), not '250'"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        LinkOptions options;
        std::string error = "left over";
        const bool ok = TakeLinkOptions(args, &options, &error);
        EXPECT_EQ(error, c.error) << c.args.size();
        EXPECT_EQ(ok, error.empty());
        if (!ok) continue;
        EXPECT_EQ(args, c.rest);
        EXPECT_EQ(options.device, c.device);
        EXPECT_EQ(options.correction.ToWire(100000000), c.sent);
    }
}

}  // namespace
}  // namespace zelkor
