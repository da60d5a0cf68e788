// Deadlines for a service that runs for months: a time plus a span stops at
// the clock's end rather than overflowing into the past, where every wait
// would end at once.
#pragma once

#include <chrono>

namespace zelkor::rigctl {

template <typename TimePoint, typename Rep, typename Period>
TimePoint Later(TimePoint from, std::chrono::duration<Rep, Period> span) {
    const auto step = std::chrono::duration_cast<typename TimePoint::duration>(span);
    if (step <= TimePoint::duration::zero()) return from;
    if (TimePoint::max() - from < step) return TimePoint::max();
    return from + step;
}

}  // namespace zelkor::rigctl
