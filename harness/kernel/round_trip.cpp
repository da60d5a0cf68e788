// zelkor-rtt: sanity figures from inside the guest: the round trip of one
// bare exchange through hidraw and the real USB stack, the seven read
// transactions of a status refresh (with their real 10 ms pauses), that
// refresh against its floor of pauses, and where a read's time goes.
#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdio>
#include <string>
#include <vector>

#include "device/discovery.h"
#include "device/hid.h"
#include "device/link.h"
#include "device/pause.h"
#include "device/report.h"
#include "device/transactions.h"

int main() {
    using namespace zelkor;
    using Clock = std::chrono::steady_clock;
    const std::unique_ptr<HidBackend> platform = MakePlatformHidBackend();
    DeviceLink link(*platform);
    HidBackend& hid = link.Backend();

    HidHandle hWrite = kInvalidHandle, hRead = kInvalidHandle;
    if (!HIDOpen(link, HARDWARE_ID_PATTERN, &hWrite, &hRead)) {
        std::puts("round trip: receiver not found");
        HIDClose(link, hWrite, hRead);
        return 1;
    }
    std::vector<double> micros;
    bool ok = true;
    for (int i = 0; i < 20 && ok; ++i) {
        std::uint8_t out[REPORT_SIZE] = {0, CMD_GET_IF_GAIN};
        std::uint8_t in[REPORT_SIZE] = {};
        const auto start = Clock::now();
        ok = hid.Write(hWrite, out, REPLY_TIMEOUT_MS) && hid.Read(hRead, in, REPLY_TIMEOUT_MS) == HidIo::Ok && in[2] == REPLY_OK;
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    HIDClose(link, hWrite, hRead);
    if (!ok) {
        std::puts("round trip: an exchange failed");
        return 1;
    }
    std::sort(micros.begin(), micros.end());

    // A seven-read status as the panel's refresh does it. The first of a
    // process may pay for taking the device; the figure is the median after.
    const std::uint8_t codes[] = {CMD_GET_RF_FILTER, CMD_GET_IF_FILTER, CMD_GET_BIAS_T, CMD_GET_LNA_ENABLE,
                                  CMD_GET_MIXER_GAIN, CMD_GET_IF_GAIN, CMD_GET_FREQ};
    std::vector<double> refreshes;
    for (int round = 0; round < 11 && ok; ++round) {
        const auto start = Clock::now();
        for (std::uint8_t code : codes) {
            std::uint8_t value[4] = {}, status = 0;
            ok = ReadSetting(link, code, value, sizeof value, &status) == 1 && status == REPLY_OK && ok;
        }
        refreshes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    if (!ok) {
        std::puts("round trip: a status read failed");
        return 1;
    }
    // Where a read transaction's time goes: its steps one by one, as they
    // follow each other in a refresh.
    enum Step { Find, Open, Pause10, Exchange, Close, Steps };
    std::vector<double> steps[Steps];
    for (int i = 0; i < 21; ++i) {
        Clock::time_point at[Steps + 1];
        at[Find] = Clock::now();
        const auto devices = hid.Enumerate();
        at[Open] = Clock::now();
        const std::string path = devices.empty() ? std::string() : devices.back().path;
        HidHandle w = hid.OpenWrite(path), r = hid.OpenRead(path);
        hid.Lock(w, DEVICE_LOCK_TIMEOUT_MS);
        at[Pause10] = Clock::now();
        Pause(COMMAND_PAUSE_MS);
        at[Exchange] = Clock::now();
        std::uint8_t out[REPORT_SIZE] = {0, CMD_GET_IF_GAIN}, in[REPORT_SIZE] = {};
        while (hid.Read(r, in, 0) == HidIo::Ok) {
        }
        ok = hid.Write(w, out, REPLY_TIMEOUT_MS) && hid.Read(r, in, REPLY_TIMEOUT_MS) == HidIo::Ok && ok;
        at[Close] = Clock::now();
        HIDClose(link, w, r);
        at[Steps] = Clock::now();
        for (int s = 0; s < Steps; ++s)
            steps[s].push_back(std::chrono::duration<double, std::milli>(at[s + 1] - at[s]).count());
    }
    if (!ok) {
        std::puts("round trip: a step-by-step read failed");
        return 1;
    }
    auto median = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double first = refreshes.front();
    refreshes.erase(refreshes.begin());
    const double floorMs = 7 * 10.0;  // the pause before each read
    const double refresh = median(refreshes);
    std::printf("round trip: one exchange %.0f us (median of %zu, min %.0f, max %.0f); "
                "seven-read status %.1f ms (first %.1f ms)\n",
                micros[micros.size() / 2], micros.size(), micros.front(), micros.back(), refresh, first);
    std::printf("round trip: a read step by step: find %.2f ms, open and lock %.2f, pause %.2f, "
                "exchange %.2f, close %.2f\n",
                median(steps[Find]), median(steps[Open]), median(steps[Pause10]), median(steps[Exchange]),
                median(steps[Close]));
    // Noise on a busy machine only adds: the best refresh shows the cost.
    std::printf("ratio: seven-read status / %.0f ms floor = %.2f (best of %zu: %.2f; target 1.25)\n", floorMs,
                refresh / floorMs, refreshes.size(), refreshes.front() / floorMs);
    return 0;
}
