// Checks the setup-API backend against the HID devices Wine itself provides
// (a virtual mouse and keyboard, vendor 845E): they are listed with their
// hardware IDs and paths (no USB location or serial: they are not on USB),
// none passes for the receiver, and a read on a device that sends nothing
// gives up after its timeout and leaves the handle usable. Run by
// scripts/test-windows; prints one line per check.
#include <chrono>
#include <memory>
#include <cstdio>
#include <string>
#include <thread>

#include "device/discovery.h"
#include "device/hid.h"
#include "device/link.h"

namespace {

using namespace zelkor;

int g_passed = 0;
int g_failed = 0;

void Check(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
    (ok ? g_passed : g_failed)++;
}

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

}  // namespace

constexpr int kReadTimeoutMs = 300;
constexpr long kReadBoundMs = 2000;

int main() {
    const std::unique_ptr<HidBackend> platform = MakePlatformHidBackend();
    HidBackend& hid = *platform;
    DeviceLink link(hid);

    const std::vector<HidInterfaceInfo> devices = hid.Enumerate();
    Check(!devices.empty(), std::to_string(devices.size()) + " HID interfaces listed");
    for (const HidInterfaceInfo& device : devices) {
        const std::string first = device.hardwareIds.empty() ? "" : Narrow(device.hardwareIds[0]);
        Check(LowerAscii(device.hardwareIds.empty() ? L"" : device.hardwareIds[0])
                      .find(L"vid_845e") != std::wstring::npos,
              "hardware ID " + first);
        Check(!device.path.empty(), "path " + device.path);
        Check(!MatchesHardwareId(device, HARDWARE_ID_PATTERN), "not taken for the receiver");
        // Not on USB: Wine's own bus.
        Check(device.location.empty() && device.serial.empty(),
              "no USB location or serial number (location '" + device.location + "', serial '" + device.serial + "')");
        std::string upper = device.path;
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        Check(MatchesSelector(device, upper), "named by its path, as Windows writes it in any case");
    }
    Check(FindReceivers(hid, HARDWARE_ID_PATTERN, "").empty(), "no receiver among them");

    HidHandle hWrite = kInvalidHandle, hRead = kInvalidHandle;
    Check(HIDOpen(link, HARDWARE_ID_PATTERN, &hWrite, &hRead) == 0 && hWrite == kInvalidHandle &&
              hRead == kInvalidHandle,
          "HIDOpen finds no receiver and opens nothing");
    HIDClose(link, hWrite, hRead);

    if (!devices.empty()) {
        const std::string& path = devices.front().path;
        HidHandle w = hid.OpenWrite(path);
        const HidHandle r = hid.OpenRead(path);
        Check(w != kInvalidHandle && r != kInvalidHandle, "opened for writing and for reading");
        if (r != kInvalidHandle) {
            for (int attempt = 1; attempt <= 2; ++attempt) {
                std::uint8_t report[REPORT_SIZE];
                const auto start = std::chrono::steady_clock::now();
                const HidIo result = hid.Read(r, report, kReadTimeoutMs);
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - start)
                                    .count();
                // Not before its timeout, and well within the 2 s every
                // failure must come in (Wine on a busy machine is slow).
                Check(result == HidIo::Timeout && ms >= kReadTimeoutMs - 10 && ms <= kReadBoundMs,
                      "read " + std::to_string(attempt) + " on a silent device gives up after " +
                          std::to_string(ms) + " ms (timeout " + std::to_string(kReadTimeoutMs) +
                          " ms, accepted " + std::to_string(kReadTimeoutMs - 10) + " to " +
                          std::to_string(kReadBoundMs) + " ms)");
            }
        }
        // The device's turn, as two programs see it: another backend's lock
        // on the same path, taken on a thread of its own (a mutex is its
        // owner thread's), waits until the first lets go.
        const std::unique_ptr<HidBackend> other = MakePlatformHidBackend();
        auto otherLock = [&other, &path] {
            const HidHandle handle = other->OpenWrite(path);
            const bool locked = handle != kInvalidHandle && other->Lock(handle, 200) == HidLock::Had;
            if (handle != kInvalidHandle) other->Close(handle);
            return locked;
        };
        if (w != kInvalidHandle) {
            Check(hid.Lock(w, 100) == HidLock::Had, "the device's turn taken");
            bool locked = true;
            std::thread([&] { locked = otherLock(); }).join();
            Check(!locked, "another program's lock waits while it is held");
            hid.Close(w);
            w = kInvalidHandle;
            std::thread([&] { locked = otherLock(); }).join();
            Check(locked, "and has it once the first closes");
        }
        if (w != kInvalidHandle) hid.Close(w);
        if (r != kInvalidHandle) hid.Close(r);
    }

    std::printf("setupapi-check: %d of %d checks passed\n", g_passed, g_passed + g_failed);
    return g_failed == 0 ? 0 : 1;
}
