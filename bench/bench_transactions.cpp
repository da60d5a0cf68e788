// Prints what a transaction costs on top of the receiver itself.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "device/hid.h"
#include "device/link.h"
#include "device/pause.h"
#include "device/report.h"
#include "device/backends/simulated.h"
#include "device/transactions.h"
#include "bench/bare_pauses.h"

namespace {
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Seven transactions in all, six one-byte setting reads and the four-byte frequency read, to match
// the seven pauses that make the 70 ms floor; the values read are discarded.
void SevenReads(zelkor::DeviceLink& link) {
    std::uint8_t v;
    std::uint8_t f[4];
    for (std::uint8_t code : {zelkor::CMD_GET_RF_FILTER, zelkor::CMD_GET_IF_FILTER, zelkor::CMD_GET_BIAS_T,
                              zelkor::CMD_GET_LNA_ENABLE, zelkor::CMD_GET_MIXER_GAIN, zelkor::CMD_GET_IF_GAIN})
        zelkor::ReadSetting(link, code, &v, 1);
    zelkor::ReadSetting(link, zelkor::CMD_GET_FREQ, f, 4);
}
}  // namespace

int main() {
    zelkor::SimulatedHid sim;
    zelkor::DeviceLink link(sim);

    // Discovery + open + exchange + close + log, the pause taken out.
    zelkor::SetPauseFunction([](unsigned) {});
    const int n = 20000;
    std::uint8_t value;
    // A thousand untimed reads first, so costs met only on early calls stay out of the timed loop.
    for (int i = 0; i < 1000; ++i) zelkor::ReadSetting(link, zelkor::CMD_GET_IF_GAIN, &value, 1);
    auto start = Clock::now();
    for (int i = 0; i < n; ++i) zelkor::ReadSetting(link, zelkor::CMD_GET_IF_GAIN, &value, 1);
    // Seconds per transaction scaled to microseconds: 0.4 s over 20000 reads gives 20 us.
    const double perTransactionUs = Seconds(Clock::now() - start) / n * 1e6;
    std::printf("transaction overhead without pause: %.2f us (target: < 50 us)\n", perTransactionUs);

    // Seven reads with the real 10 ms pause against the 70 ms floor: median of runs.
    zelkor::SetPauseFunction(nullptr);
    std::vector<double> ratios;
    for (int i = 0; i < 30; ++i) {
        start = Clock::now();
        SevenReads(link);
        // A ratio of 1.0 is exactly 70 ms; a run of 72.1 ms gives 1.03, the edge of the target.
        ratios.push_back(Seconds(Clock::now() - start) / 0.070);
    }
    std::sort(ratios.begin(), ratios.end());
    // With 30 sorted runs, index 15 is the upper of the two middle values.
    std::printf("seven reads / 70 ms floor: %.4f ratio, median of %zu (target: <= 1.03)\n",
                ratios[ratios.size() / 2], ratios.size());
    // After the sort, the last entry is the slowest run.
    std::printf("seven reads / 70 ms floor, worst: %.4f ratio (target: none, for scale)\n", ratios.back());

    // Printed alongside so that the machine's own sleep overshoot can be told apart from what the
    // transactions add.
    std::printf("seven bare pauses / 70 ms floor: %.4f ratio, median of 30 (for scale: the machine's sleep)\n",
                zelkor::bench::SevenBarePausesRatio());
    return 0;
}
