// Months of service at the edges: deadlines near the clock's end, waits
// toward far and past deadlines, and the counters of what is learnt of a
// receiver after far more exchanges than they could count.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>

#include "device/link.h"
#include "device/report.h"
#include "rigctl/later.h"

namespace zelkor::rigctl {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Point = Clock::time_point;

TEST(LongRun, ADeadlineStopsAtTheClocksEndInsteadOfWrappingIntoThePast) {
    const Point end = Point::max();
    const Point start{};
    struct Case {
        Point from;
        Clock::duration span;
        Point expected;
    } cases[] = {
        {start + 1s, 250ms, start + 1250ms},
        {start, 0ms, start},
        {start + 1s, -5s, start + 1s},       // a negative span moves nothing
        {end - 250ms, 250ms, end},           // exactly at the end
        {end - 1ms, 250ms, end},             // past it: saturated
        {end, 1ns, end},
        {end - 1ms, 24h, end},               // the longest idle limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.from - start).count());
        const Point got = Later(c.from, c.span);
        EXPECT_EQ(got, c.expected);
        EXPECT_GE(got, c.from) << "never earlier than where it started";
    }
    // Spans in other units, as the server's options hold them.
    EXPECT_EQ(Later(end - 1s, std::chrono::milliseconds(600000)), end);
    EXPECT_EQ(Later(start, std::chrono::seconds(86400)), start + 24h);
}

TEST(LongRun, AWaitTowardAFarDeadlineStaysPositiveAndAPastOneIsZero) {
    // The clock's end is 292 years away: the wait is capped, never negative.
    EXPECT_EQ(MillisecondsUntil(LinkClock::time_point::max()), 1 << 30);
    EXPECT_EQ(MillisecondsUntil(LinkClock::now() - 1h), 0);
    EXPECT_EQ(MillisecondsUntil(LinkClock::time_point{}), 0) << "the clock's start is long past";
    const int soon = MillisecondsUntil(LinkClock::now() + 1500us);
    EXPECT_GE(soon, 1);
    EXPECT_LE(soon, 2) << "rounded up, so a wait never ends before its deadline";
}

// An 8-bit counter that counted on would wrap after 256 exchanges and make
// a receiver that always echoed look new (and one that never did, trusted).
TEST(LongRun, WhatIsLearntOfAReceiverHoldsAfterAMillionExchanges) {
    ReplyHabits habits;
    constexpr std::uint8_t kEchoing = 0x66, kSilentByte1 = 0x9D;
    for (int i = 0; i < 1000000; ++i) {
        habits.Learn(kEchoing, true);
        habits.Learn(kSilentByte1, false);
        if (i == 255 || i == 256 || i == 511 || i == 65535 || i == 999999) {
            SCOPED_TRACE(i);
            EXPECT_EQ(habits.Of(kEchoing), ReplyHabits::Habit::Echoes);
            EXPECT_EQ(habits.Of(kSilentByte1), ReplyHabits::Habit::Plain);
        }
    }
    // One reply against the habit still counts at once.
    habits.Learn(kEchoing, false);
    EXPECT_EQ(habits.Of(kEchoing), ReplyHabits::Habit::Unknown);
    habits.Learn(kSilentByte1, true);
    EXPECT_EQ(habits.Of(kSilentByte1), ReplyHabits::Habit::Unknown) << "one echo is not yet a habit";
}

}  // namespace
}  // namespace zelkor::rigctl
