/*
 * Builds log text and runs every receiver transaction through RunTransaction. RunTransaction
 * passes a copied Request to the link's device thread, turns the link's outcome into a result plus
 * the busy or not-found lines, and calls the caller's conclusion only once an exchange ran. The
 * public functions fill a Request and supply a conclusion that logs the status and outcome.
 * Afterwards, ReadSetting copies the reply data out, SwitchToBootloader forgets the receiver on
 * success, SetFrequencyTransaction applies the link's correction and runs its follow-up before the
 * success line, and ReadFrequency decodes four little-endian bytes.
 */
#include "device/transactions.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "device/discovery.h"
#include "device/link.h"

namespace zelkor {
namespace {

using Clock = LinkClock;

// By hand: std::to_wstring goes through the wide printf, whose first use in
// a while costs more than the rest of a log line.
std::wstring Number(unsigned value) {
    // Ten digits hold any 32-bit unsigned value, up to 4294967295. Digits come out lowest first
    // and are returned reversed, and the do loop makes 0 into "0".
    wchar_t digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    } while (value != 0);
    return std::wstring(std::make_reverse_iterator(digits + count), std::make_reverse_iterator(digits));
}

// Hertz as kilohertz: "145000", or "145001.450" when not whole.
std::wstring Kilohertz(std::uint32_t hertz) {
    // Example: 145000000 Hz gives "145000".
    if (hertz % 1000 == 0) return Number(hertz / 1000);
    const std::wstring part = Number(1000 + hertz % 1000);  // "1450" for 450
    // Example: 145001450 gives "145001" plus part "1450" without its leading 1, so "145001.450".
    // Adding 1000 keeps leading zeros, so 5 Hz of remainder gives ".005".
    return Number(hertz / 1000) + L"." + part.substr(1);
}

// Lines joined into one log line, its first letter capital.
std::wstring OneLine(const std::string& lines) {
    std::wstring line;
    // A newline between lines becomes "; " and a trailing one is dropped. Each byte above 0x7F
    // becomes '?', so a multi-byte character gives several.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(lines[i]);
        if (c == '\n') {
            if (i + 1 < lines.size()) line += L"; ";
        } else {
            line += c < 0x80 ? static_cast<wchar_t>(c) : L'?';
        }
    }
    // Only an ASCII lower-case first letter is raised.
    if (!line.empty() && line[0] >= L'a' && line[0] <= L'z') line[0] = static_cast<wchar_t>(line[0] - L'a' + L'A');
    return line;
}

// Only REPLY_OK (1) takes the success text; 0 from a failed exchange, or any other status, takes
// the failure text.
void LogOutcome(DeviceLink& link, std::uint8_t status, const wchar_t* success, const wchar_t* failure) {
    link.LogAppend(status == REPLY_OK ? success : failure);
}

const wchar_t kOpenLine[] = L"HIDOpen of ";
const wchar_t kFoundLine[] = L"\r\nSuccess, Zelkor found.";
const wchar_t kBusyLine[] = L"\r\nError, Zelkor busy: another program kept it for over 1.5 s.";
const wchar_t kHeldLine[] = L"\r\nError, Zelkor busy: the system is still busy with an earlier report to it.";

// Runs on the device thread once the receiver was looked for. When it is not found, the link's
// open-failure message, if any, follows as one joined line.
void LogLooked(DeviceLink& link, bool found) {
    link.LogAppend(std::wstring(kOpenLine) + HARDWARE_ID_PATTERN + L" returns " + Number(found ? 1 : 0));
    if (found) {
        link.LogAppend(kFoundLine);
        return;
    }
    link.LogAppend(L"\r\nError, Zelkor not found: is Zelkor correctly installed?");
    // There, but refused: the log says so too, with how to grant access.
    const std::string refused = link.OpenFailureMessage();
    if (!refused.empty()) link.LogAppend(L"\r\n" + OneLine(refused));
}

// A SetFrequency request with non-zero hertz sends them as they are; otherwise it sends kilohertz
// x 1000.
std::uint8_t Perform(const Request& r, DeviceLink& link, HidHandle hWrite, HidHandle hRead, ReplyWait& wait,
                     std::uint8_t* data) {
    switch (r.kind) {
    case Request::Kind::Write:
        return HIDWriteCommand(link, hWrite, hRead, r.code, r.payload.data(), r.length, &wait);
    case Request::Kind::Read:
        return HIDReadCommand(link, hWrite, hRead, r.code, data, r.length, &wait);
    case Request::Kind::SetFrequency:
        if (r.hertz != 0) return SetFrequencyInHertz(link, hWrite, hRead, r.hertz, &wait);
        return HIDSetFreq(link, hWrite, hRead, r.kilohertz, &wait);
    case Request::Kind::Reset:
        return HIDReset(link, hWrite, hRead, &wait);
    }
    // Reached only for a kind outside the enum, giving status 0.
    return 0;
}

}  // namespace

bool TransactionResult::Succeeded() const { return found && status == REPLY_OK; }

TransactionResult RunTransaction(DeviceLink& link, const Request& request, const Conclusion& conclude) {
    using Step = LinkOutcome::Step;
    // The start time is taken before the log is cleared and goes to the link with the request.
    const auto start = Clock::now();
    link.LogClear();
    // The open lines are logged on the device thread, before the request
    // goes out, so that a trace shows them in the order the steps happen.
    const LinkOutcome outcome = link.Run(
        [request](DeviceLink& l, HidHandle w, HidHandle r, ReplyWait& wait, std::uint8_t* data) {
            // The lambda captured the Request by value, so the device thread uses its own copy and
            // none of the caller's data.
            return Perform(request, l, w, r, wait, data);
        },
        start, [&link](bool found) { LogLooked(link, found); });
    // Going away: nothing more to tell anyone.
    if (outcome.interrupted) return {};
    const wchar_t* busy = outcome.systemHolds ? kHeldLine : kBusyLine;
    switch (outcome.step) {
    // These steps end before LogLooked ran, so the open and found lines it would have logged are
    // written here, then the busy line. The result is found with status 0.
    case Step::Waiting:
    case Step::Looking:
        // Nothing logged yet: the receiver is there as far as anyone knows.
        link.LogAppend(std::wstring(kOpenLine) + HARDWARE_ID_PATTERN + L" returns 1");
        link.LogAppend(kFoundLine);
        link.LogAppend(busy);
        return {true, 0};
    // LogLooked already logged why it was not found, so nothing is added.
    case Step::NotFound:
        return {false, 0};
    // The found lines are already logged; only the busy line follows.
    case Step::Locking:
    case Step::Busy:
        link.LogAppend(busy);
        return {true, 0};
    case Step::Exchanging:
    case Step::Exchanged:
        break;
    }
    // Only steps that reached the exchange get here, and the conclusion gets the reply bytes,
    // which are zeros when no reply came.
    conclude(outcome.status, outcome.data.data());
    return {true, outcome.status};
}

TransactionResult WriteSetting(DeviceLink& link, std::uint8_t code, const void* data, std::uint8_t length) {
    Request request;
    request.kind = Request::Kind::Write;
    request.code = code;
    request.length = length;
    // The payload is copied into the Request, cut to MAX_PAYLOAD, so the caller's buffer need not
    // outlive the call. The length stays as given, and HIDWriteCommand cuts it again.
    if (data) std::memcpy(request.payload.data(), data, std::min<std::size_t>(length, MAX_PAYLOAD));
    return RunTransaction(link, request, [&](std::uint8_t status, const std::uint8_t*) {
        link.LogAppend(L"\r\nHIDWriteCommand returns " + Number(status));
        LogOutcome(link, status, L"\r\nSuccess, Zelkor write register.", L"\r\nError, Zelkor register NOT written.");
    });
}

int ReadSetting(DeviceLink& link, std::uint8_t code, void* destination, std::uint8_t length, std::uint8_t* status) {
    Request request;
    request.kind = Request::Kind::Read;
    request.code = code;
    request.length = length;
    // The conclusion fills this local buffer. Destination is written only after the transaction
    // returns, and only when the receiver was found.
    std::uint8_t data[MAX_READ_DATA] = {};
    const TransactionResult result =
        RunTransaction(link, request, [&](std::uint8_t replyStatus, const std::uint8_t* reply) {
            std::memcpy(data, reply, MAX_READ_DATA);
            link.LogAppend(L"\r\nHIDReadCommand returns " + Number(replyStatus));
            // The value logged is the first data byte of the reply, whatever the status.
            LogOutcome(link, replyStatus, (L"\r\nSuccess, Zelkor read command, value: " + Number(data[0])).c_str(),
                       L"\r\nError, Zelkor read command.");
        });
    if (result.found && destination) std::memcpy(destination, data, std::min<std::size_t>(length, MAX_READ_DATA));
    if (status) *status = result.status;
    // Returns 1 even when the status is not REPLY_OK; the status tells that apart.
    return result.found ? 1 : 0;
}

TransactionResult SwitchToBootloader(DeviceLink& link) {
    Request request;
    request.kind = Request::Kind::Reset;
    return RunTransaction(link, request, [&](std::uint8_t status, const std::uint8_t*) {
        link.LogAppend(L"\r\nHIDReset returns " + Number(status));
        // It comes back as another device, whatever it then puts in its replies.
        if (status == REPLY_OK) link.ForgetReceiver();
        LogOutcome(link, status, L"\r\nSuccess, Zelkor reset to bootloader.", L"\r\nError, Zelkor NOT reset.");
    });
}

TransactionResult SetFrequencyTransaction(DeviceLink& link, std::uint32_t kilohertz,
                                          const std::function<void()>& afterSuccess) {
    Request request;
    request.kind = Request::Kind::SetFrequency;
    request.kilohertz = kilohertz;
    const FrequencyCorrection& correction = link.Correction();
    // With a correction, the exact hertz are computed in 64 bits and passed through ToWire. With
    // none, hertz stay 0 and Perform sends kilohertz x 1000.
    if (!correction.None()) request.hertz = correction.ToWire(std::uint64_t(kilohertz) * 1000u);
    const std::wstring sent = correction.None() ? Number(kilohertz) : Kilohertz(request.hertz);
    const TransactionResult result = RunTransaction(link, request, [&](std::uint8_t status, const std::uint8_t*) {
        link.LogAppend(L"\r\nHIDSetFreq of " + sent + L" returns " + Number(status));
        // Only failure is logged in the conclusion; the success line waits until afterSuccess has
        // run.
        if (status != REPLY_OK) link.LogAppend(L"\r\nError, Zelkor frequency NOT set.");
    });
    if (result.Succeeded()) {
        // Its own transactions, after this one: the log ends as if they ran inside it.
        if (afterSuccess) afterSuccess();
        link.LogAppend(L"\r\nSuccess, Zelkor frequency set.");
    }
    return result;
}

FrequencyReading ReadFrequency(DeviceLink& link) {
    std::uint8_t bytes[4] = {};
    FrequencyReading reading;
    // The bytes stay zero when the receiver is not found, giving wireHertz 0.
    reading.found = ReadSetting(link, CMD_GET_FREQ, bytes, sizeof bytes, &reading.status) == 1;
    // Little-endian, the order SetFrequencyInHertz writes. Example: 40 86 A4 08 gives 145000000.
    reading.wireHertz = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
                        std::uint32_t(bytes[3]) << 24;
    // FromWire is applied even to 0 or to a reply whose status was not REPLY_OK.
    reading.hertz = link.Correction().FromWire(reading.wireHertz);
    return reading;
}

}  // namespace zelkor
