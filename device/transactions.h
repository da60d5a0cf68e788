// Transactions: clear the log, open the receiver, one exchange, a log line
// for every step, close. Each is given the device link it runs on.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "device/hid.h"
#include "device/report.h"

namespace zelkor {

class DeviceLink;

struct TransactionResult {
    bool found = false;
    std::uint8_t status = 0;
    bool Succeeded() const;  // found and status 1
};

// One exchange, described by value: a transaction given up on leaves its
// link's device thread nothing of the caller's to touch.
struct Request {
    enum class Kind { Write, Read, SetFrequency, Reset };
    Kind kind = Kind::Read;
    std::uint8_t code = 0;
    std::uint8_t length = 0;  // payload bytes (Write), reply data bytes (Read)
    std::array<std::uint8_t, MAX_PAYLOAD> payload{};
    std::uint32_t kilohertz = 0;
    // SetFrequency: when not 0, these hertz are sent as they are (a
    // corrected frequency); else kilohertz x 1000.
    std::uint32_t hertz = 0;
};

// The frame shared by every transaction. The exchange runs only when the
// receiver was opened and no other program holds it; `conclude` then logs
// the report and outcome lines, given the status and the reply's data bytes
// (zeros when no reply came). Whatever the receiver or the system does, the
// caller has its result, and the log its lines, within kTransactionLimitMs
// of the start; what the receiver still owes is waited for on the link's
// device thread, in the receiver's turn. Once the link is interrupted it
// returns an empty result and logs nothing.
using Conclusion = std::function<void(std::uint8_t status, const std::uint8_t* data)>;
TransactionResult RunTransaction(DeviceLink& link, const Request& request, const Conclusion& conclude);

TransactionResult WriteSetting(DeviceLink& link, std::uint8_t code, const void* data, std::uint8_t length);
// 1 when the receiver was found, whatever the reply's status; the reply data
// reaches destination only then. The status goes to *status if asked for.
int ReadSetting(DeviceLink& link, std::uint8_t code, void* destination, std::uint8_t length,
                std::uint8_t* status = nullptr);
TransactionResult SwitchToBootloader(DeviceLink& link);
// Sets the frequency, corrected by the link's correction; on status 1 runs
// `afterSuccess` (the panel refreshes there) once the transaction is over,
// then logs success. The log shows what was sent: the
// kilohertz, with three decimals when the hertz sent are not whole
// kilohertz.
TransactionResult SetFrequencyTransaction(DeviceLink& link, std::uint32_t kilohertz,
                                          const std::function<void()>& afterSuccess);

// The receiver's frequency in hertz: one read transaction of CMD_GET_FREQ.
struct FrequencyReading {
    bool found = false;
    std::uint8_t status = 0;
    // As the reply carried it, whatever the status; 0 when not found.
    std::uint32_t wireHertz = 0;
    // The same divided by the link's correction: the frequency as it was
    // asked for.
    std::uint32_t hertz = 0;
    bool Succeeded() const { return found && status == REPLY_OK; }
};
FrequencyReading ReadFrequency(DeviceLink& link);

}  // namespace zelkor
