// The machine's own share of the 70 ms floor: seven bare pauses, timed as a
// seven-read refresh is. A sleep wakes late by what the machine's scheduler
// costs, which no change to the program can remove.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

#include "device/pause.h"
#include "device/report.h"

namespace zelkor::bench {

// The median of 30 runs, as a ratio to 70 ms.
inline double SevenBarePausesRatio() {
    std::vector<double> ratios;
    for (int i = 0; i < 30; ++i) {
        const auto start = std::chrono::steady_clock::now();
        for (int p = 0; p < 7; ++p) Pause(COMMAND_PAUSE_MS);
        ratios.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 0.070);
    }
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}

}  // namespace zelkor::bench
