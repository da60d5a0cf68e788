// The simulated receiver: a backend like the others, with the firmware model
// behind it and switches for the faults a real receiver can show.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "device/hid.h"
#include "device/backends/simulated_firmware.h"

namespace zelkor {

// The demo panels' receiver: plugged in this long after a start with
// --absent, and back this long after it left for its bootloader, as a
// power-cycle would take.
constexpr int kDemoPlugInDelayMs = 2000;
constexpr int kDemoReturnDelayMs = 3000;

// Where a simulated receiver is plugged in, and what it is called there.
// Receivers on one SimulatedBus need paths and handle ranges of their own.
struct SimulatedSocket {
    std::string path = "sim:receiver";
    std::string location = "sim-1";
    std::string serial = "SIM0001";
    HidHandle firstHandle = 100;  // its handles count up from here
};

class SimulatedHid final : public HidBackend {
public:
    // Handles one receiver may hand out before another's range begins.
    static constexpr HidHandle kHandleRange = 1 << 24;

    explicit SimulatedHid(SimulatedSocket socket = {});

    std::vector<HidInterfaceInfo> Enumerate() override;
    HidHandle OpenWrite(const std::string& path) override;
    HidHandle OpenRead(const std::string& path) override;
    bool Write(HidHandle handle, const std::uint8_t* report, int timeoutMs) override;
    HidIo Read(HidHandle handle, std::uint8_t* report, int timeoutMs) override;
    void Close(HidHandle handle) override;
    HidLock Lock(HidHandle handle, int timeoutMs) override;
    void Unlock(HidHandle handle) override;

    // Plugging in or out. Unplugging kills every open handle, as the kernel
    // does; a replugged receiver keeps its settings.
    void SetPresent(bool present);
    bool Present() const;
    // Called (outside the lock) whenever the receiver comes or goes,
    // including when it leaves for its bootloader.
    void SetPresenceListener(std::function<void(bool present)> listener);

    // The receiver vanishes once it has taken this many more output reports,
    // before answering the last one. Negative: never.
    void UnplugAfterReports(int reports);
    void SetHardwareIds(std::vector<std::wstring> ids);
    // Another HID interface, listed before the receiver.
    void AddOtherDevice(std::vector<std::wstring> ids);
    void SetFailOpenRead(bool fail);

    // Replies leave this long after their request (readers open then get
    // them, as on hidraw); beyond the reply timeout they come late.
    void SetReplyDelay(int milliseconds);
    // Input reports nobody asked for, to every reader open now.
    void SendUnsolicited(int count);
    // This many unsolicited reports go out after each request, before its reply.
    void SetReportsBeforeReply(int count);
    // Output reports are refused: the write fails and the firmware sees nothing.
    void SetRefuseWrites(bool refuse);
    // Every output report is held this long and then refused, as the kernel
    // holds one that the receiver does not take; 0 ends it, releasing the
    // writes held now.
    void SetWriteStall(int milliseconds);
    int StalledWrites() const;  // held right now
    // Reply byte 1, which the protocol leaves open, carries noise instead of
    // the command code.
    void SetNoisyByte1(bool noisy);
    // Replies to commands that set something carry 0 in byte 1; those that
    // read something carry the command code.
    void SetEchoOnReadsOnly(bool readsOnly);
    // Another program holds the receiver's lock until this is cleared.
    void SetLockedElsewhere(bool locked);
    // The next lock taken is one another program left when it died.
    void SetLockAbandoned();
    // Before each reply, this many copies of the previous reply go out.
    void SetStaleCopiesBeforeReply(int count);

    const SimulatedSocket& Socket() const { return socket_; }
    // Whether the path or handle is this receiver's (or one of its other
    // devices').
    bool Owns(const std::string& path) const;
    bool Owns(HidHandle handle) const;

    // Direct access to the model; lock-free, so only between exchanges.
    FirmwareSettings& Settings() { return firmware_.settings; }
    FirmwareFaults& Faults() { return firmware_.faults; }
    std::size_t OpenHandles() const;

private:
    struct Handle {
        bool read = false;
        bool receiver = false;
        unsigned generation = 0;
        std::deque<std::vector<std::uint8_t>> replies;
    };
    bool AliveLocked(const Handle& h) const;
    void NotifyPresence(bool present);
    void BroadcastLocked(const std::vector<std::uint8_t>& report);
    std::vector<std::uint8_t> UnsolicitedLocked();
    // Hands the delayed replies that are due to the readers open now; the
    // time the next one is due, or max() when none waits.
    std::chrono::steady_clock::time_point DeliverDueLocked();

    const SimulatedSocket socket_;
    mutable std::mutex mutex_;
    std::condition_variable replied_;
    ReceiverFirmware firmware_;
    bool present_ = true;
    unsigned generation_ = 0;  // bumped on every unplug
    int unplugAfter_ = -1;
    bool failOpenRead_ = false;
    int replyDelayMs_ = 0;
    int reportsBeforeReply_ = 0;
    int staleCopiesBeforeReply_ = 0;
    std::vector<std::uint8_t> lastReply_;
    bool lockAbandoned_ = false;
    bool refuseWrites_ = false;
    int writeStallMs_ = 0;
    int stalledWrites_ = 0;
    bool lockedElsewhere_ = false;
    HidHandle lockHolder_ = kInvalidHandle;
    bool noisyByte1_ = false;
    bool echoOnReadsOnly_ = false;
    std::uint32_t byte1Noise_ = 0x9E3779B9u;
    std::uint8_t unsolicitedCount_ = 0;
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::vector<std::uint8_t>>> delayed_;
    std::vector<std::wstring> hardwareIds_;
    std::vector<std::vector<std::wstring>> others_;
    std::map<HidHandle, Handle> handles_;
    HidHandle nextHandle_;
    std::function<void(bool)> listener_;
};

// Several simulated receivers, each in a socket of its own, listed in the
// order they were plugged in: what programs on two receivers see.
class SimulatedBus final : public HidBackend {
public:
    // Not owned: it must outlive the bus.
    void Plug(SimulatedHid& receiver) { receivers_.push_back(&receiver); }

    std::vector<HidInterfaceInfo> Enumerate() override;
    HidHandle OpenWrite(const std::string& path) override;
    HidHandle OpenRead(const std::string& path) override;
    bool Write(HidHandle handle, const std::uint8_t* report, int timeoutMs) override;
    HidIo Read(HidHandle handle, std::uint8_t* report, int timeoutMs) override;
    void Close(HidHandle handle) override;
    HidLock Lock(HidHandle handle, int timeoutMs) override;
    void Unlock(HidHandle handle) override;

private:
    SimulatedHid* Of(const std::string& path) const;
    SimulatedHid* Of(HidHandle handle) const;
    std::vector<SimulatedHid*> receivers_;
};

}  // namespace zelkor
