/*
 * Turns the command line into an Invocation and runs its commands against a receiver link.
 * ParseArguments reads the leading "--" options, then looks each command word up in kVerbs and
 * checks its argument by the kind that entry gives; a load file is read at this point, so a bad
 * file ends parsing before anything reaches the receiver. "serve" takes every word after it as
 * server options through ParseServe. RunCommand sends each parsed Command to the matching read or
 * write helper, and Describe turns a Command back into its words using the same table.
 */
#include "tools/zelkor-ctl/commands.h"

#include <chrono>
#include <cstdio>
#include <map>

#include "device/discovery.h"
#include "device/receiver_settings.h"
#include "device/report.h"
#include "device/link.h"
#include "device/transactions.h"

namespace zelkor::ctl {

// The ranges printed here are the ones kVerbs and ParseServe check, so a change to a bound belongs
// in both places.
const char kUsage[] =
    "usage: zelkor-ctl [--simulate] [--trace] [--quiet] [--keep-going] [--device SEL]\n"
    "                  [--correction PPM] COMMAND [ARG] [COMMAND [ARG] ...]\n"
    "  list                 the receivers plugged in: node, USB location, serial\n"
    "  status               read all seven settings and print them\n"
    "  tune KHZ             100..2500000, whole kHz\n"
    "  bias-t on|off\n"
    "  lna on|off\n"
    "  mixer-gain on|off\n"
    "  if-gain STEP         0..59\n"
    "  if-filter CODE       0..7 (200kHz 300kHz 600kHz 1536kHz 5MHz 6MHz 7MHz 8MHz)\n"
    "  defaults             IF filter 0, bias-T off, LNA on, mixer gain on, IF gain 0\n"
    "  bootloader\n"
    "  save FILE            read the seven settings into FILE (key = value lines)\n"
    "  load FILE            apply FILE's settings; a bad line: nothing is sent\n"
    "  serve [--host ADDR] [--port N] [--idle-limit S] [--restore FILE]\n"
    "        [--log-transactions | --quiet]\n"
    "                       network control port for rig-control clients (last;\n"
    "                       default 127.0.0.1:4532; a client silent for S seconds\n"
    "                       is closed, default 600, 0: never; --restore applies\n"
    "                       FILE at the start and whenever the receiver comes\n"
    "                       back, with the last frequency a client set). It logs connections\n"
    "                       and failures; --log-transactions: every transaction's\n"
    "                       lines too; --quiet: no log lines\n"
    "--simulate talks to the built-in simulated receiver; --trace prints every\n"
    "report exchanged on standard error; --quiet prints only the results (the\n"
    "status summary) and, on standard error, the errors, without the log lines;\n"
    "commands run in order, and one that fails stops the ones after it (serve\n"
    "too); --keep-going runs them all whatever fails;\n"
    "--device picks the receiver by node, USB location or serial number (as\n"
    "list shows them; default: the first found); --correction corrects the\n"
    "receiver's frequency error in ppm, -200 to 200 (tune, status, serve);\n"
    "--version prints the version.\n";

namespace {

// Decides how ParseArguments reads the word after a verb: None takes none, Switch takes on or off,
// Number takes digits checked against min..max, and File takes a non-empty path.
enum class Arg { None, Switch, Number, File };

struct VerbDef {
    Verb verb;
    Arg arg;
    // Only Number entries are checked against min and max; the 0..1 on Switch entries is never
    // consulted, because switches are checked by their on/off text.
    std::uint32_t min, max;
};

// Keys are the words typed on the command line; "serve" has no entry because ParseArguments
// handles it before the lookup.
const std::map<std::string, VerbDef> kVerbs = {
    {"status", {Verb::Status, Arg::None, 0, 0}},
    {"tune", {Verb::Tune, Arg::Number, MIN_FREQUENCY_KHZ, MAX_FREQUENCY_KHZ}},
    {"bias-t", {Verb::BiasT, Arg::Switch, 0, 1}},
    {"lna", {Verb::Lna, Arg::Switch, 0, 1}},
    {"mixer-gain", {Verb::MixerGain, Arg::Switch, 0, 1}},
    {"if-gain", {Verb::IfGain, Arg::Number, 0, IF_GAIN_MAX}},
    {"if-filter", {Verb::IfFilter, Arg::Number, 0, 7}},
    {"defaults", {Verb::Defaults, Arg::None, 0, 0}},
    {"bootloader", {Verb::Bootloader, Arg::None, 0, 0}},
    {"list", {Verb::List, Arg::None, 0, 0}},
    {"save", {Verb::Save, Arg::File, 0, 0}},
    {"load", {Verb::Load, Arg::File, 0, 0}},
};

// Plain digits only: no sign, no spaces, nothing after.
std::optional<std::uint32_t> ParseNumber(const std::string& text) {
    // Ten digits is the most a 32-bit value can need, and it keeps the 64-bit accumulation below
    // overflow; an empty string is rejected.
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
    }
    // Ten digits can still be too large: "4294967296" passes the length check and is rejected
    // here.
    if (value > 0xFFFFFFFFull) return std::nullopt;
    return std::uint32_t(value);
}

// Encodes each wide character by its value: below 0x80 as one byte, below 0x800 as two bytes,
// otherwise as three; e.g. 0xE9 becomes 0xC3 0xA9.
std::string Utf8(const std::wstring& text) {
    std::string out;
    for (wchar_t wc : text) {
        const auto c = static_cast<std::uint32_t>(wc);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | ((c >> 12) & 0x0F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Sends a one-byte setting and keeps only whether the transaction succeeded.
bool Write1(DeviceLink& link, std::uint8_t code, std::uint8_t value) {
    return WriteSetting(link, code, &value, 1).Succeeded();
}

bool WriteIfGain(DeviceLink& link, std::uint32_t step) {
    // The gain step goes out as two bytes, low byte first; step 59 is sent as {59, 0}.
    const std::uint8_t bytes[2] = {std::uint8_t(step), std::uint8_t(step >> 8)};
    return WriteSetting(link, CMD_SET_IF_GAIN, bytes, 2).Succeeded();
}

std::string OnOff(std::uint8_t value) { return value ? "on" : "off"; }

// Looks the code up in the given label table and appends the code itself, so a code with no label
// reads e.g. "unknown (9)".
std::string Describe(const SelectorItem* items, std::uint8_t code) {
    const wchar_t* label = LabelForCode(items, code);
    return (label ? Utf8(label) : std::string("unknown")) + " (" + std::to_string(code) + ")";
}

// Each setting the receiver did not report (not found, busy, no reply, a
// status other than 1) shows as unknown rather than as a value.
bool Status(DeviceLink& link, std::string* summary) {
    // Pairs a label and read code with a formatter for the single reply byte.
    struct Line {
        const char* label;
        std::uint8_t code;
        std::string (*show)(const std::uint8_t* data);
    };
    static const Line kLines[] = {
        {"RF filter:  ", CMD_GET_RF_FILTER, [](const std::uint8_t* d) { return Describe(kRfFilterItems, d[0]); }},
        {"IF filter:  ", CMD_GET_IF_FILTER, [](const std::uint8_t* d) { return Describe(kIfFilterItems, d[0]); }},
        {"Bias-T:     ", CMD_GET_BIAS_T, [](const std::uint8_t* d) { return OnOff(d[0]); }},
        {"LNA:        ", CMD_GET_LNA_ENABLE, [](const std::uint8_t* d) { return OnOff(d[0]); }},
        {"Mixer gain: ", CMD_GET_MIXER_GAIN, [](const std::uint8_t* d) { return OnOff(d[0]); }},
        {"IF gain:    ", CMD_GET_IF_GAIN, [](const std::uint8_t* d) { return std::to_string(d[0]); }},
    };
    // Read in the panel's refresh order; printed with the frequency first.
    std::string shown;
    bool ok = true;
    for (const Line& line : kLines) {
        std::uint8_t data[1] = {};
        std::uint8_t status = 0;
        // A reading counts only when ReadSetting returns 1 and the reply status is REPLY_OK;
        // otherwise the data byte is ignored and the line shows unknown.
        const bool read = ReadSetting(link, line.code, data, sizeof data, &status) == 1 && status == REPLY_OK;
        shown += line.label + (read ? line.show(data) : std::string("unknown")) + "\n";
        // A failed read clears ok without stopping the loop, so every line is still printed.
        ok = read && ok;
    }
    // Read after the six settings; together they make the seven the usage text mentions.
    const FrequencyReading frequency = ReadFrequency(link);
    char text[64] = "unknown";
    // For 100000000 Hz the text is "100000000 Hz (100000.000 kHz)"; if the read fails, the buffer
    // keeps its "unknown" contents.
    if (frequency.Succeeded())
        std::snprintf(text, sizeof text, "%u Hz (%u.%03u kHz)", frequency.hertz, frequency.hertz / 1000,
                      frequency.hertz % 1000);
    *summary = "Frequency:  " + std::string(text) + "\n" + shown;
    // True only if the frequency and all six settings were read.
    return frequency.Succeeded() && ok;
}

// One line a receiver the link's selector names.
bool List(DeviceLink& link, std::string* summary, std::string* error) {
    // Filters the backend's devices by the hardware pattern and by whatever --device selected.
    const std::vector<HidInterfaceInfo> found = FindReceivers(link.Backend(), HARDWARE_ID_PATTERN, link.Selector());
    // Appends to summary rather than replacing it.
    for (const HidInterfaceInfo& device : found) *summary += DescribeReceiver(device) + "\n";
    // The no-match message is set only when nothing was found and the caller passed an error
    // string.
    if (found.empty() && error) *error = NoMatchMessage(link.Backend(), HARDWARE_ID_PATTERN, link.Selector());
    return !found.empty();
}

// The options after `serve`, which ends the command line; the tool's own
// --quiet starts them quiet.
bool ParseServe(const std::vector<std::string>& args, std::size_t i, bool quiet,
                std::optional<rigctl::ServerOptions>* serve, std::string* error) {
    // Unset options keep the defaults of ServerOptions; a null log means quiet.
    rigctl::ServerOptions options;
    if (quiet) options.log = nullptr;
    for (; i < args.size(); ++i) {
        if (args[i] == "--quiet") {
            options.log = nullptr;
        } else if (args[i] == "--log-transactions") {
            options.logTransactions = true;
        } else if (args[i] == "--host" || args[i] == "--port" || args[i] == "--idle-limit" ||
                   args[i] == "--restore") {
            // A missing value and an empty value are both rejected.
            if (i + 1 == args.size() || args[i + 1].empty()) {
                *error = "'" + args[i] + "' needs an argument";
                return false;
            }
            // i now points at the value, so args[i - 1] names the option it belongs to.
            const std::string& value = args[++i];
            if (args[i - 1] == "--host") {
                options.host = value;
            } else if (args[i - 1] == "--restore") {
                // Read once, here: a bad file stops the service before it
                // listens, not at the first power cycle.
                Profile profile;
                // LoadProfileFile fills error, which reaches the caller unchanged.
                if (!LoadProfileFile(value, &profile, error)) return false;
                options.restore = profile;
                options.restoreFrom = value;
            } else if (args[i - 1] == "--idle-limit") {
                const auto seconds = ParseNumber(value);
                // 0 is accepted; 86400 seconds is the upper bound.
                if (!seconds || *seconds > 86400) {
                    *error = "'--idle-limit' takes seconds from 0 to 86400, not '" + value + "'";
                    return false;
                }
                options.idleLimit = std::chrono::seconds(*seconds);
            } else {
                // The only option left in this branch is --port; 0 is accepted.
                const auto port = ParseNumber(value);
                if (!port || *port > 65535) {
                    *error = "'--port' takes a number from 0 to 65535, not '" + value + "'";
                    return false;
                }
                options.port = std::uint16_t(*port);
            }
        } else {
            *error = "'serve' takes --host ADDR, --port N, --idle-limit S, --restore FILE, --log-transactions and "
                     "--quiet, not '" +
                     args[i] + "'";
            return false;
        }
    }
    // Checked after the loop, so the conflict is caught in either order, and also when the tool's
    // own --quiet is combined with --log-transactions.
    if (!options.log && options.logTransactions) {
        *error = "'--log-transactions' and '--quiet' say opposite things";
        return false;
    }
    *serve = options;
    return true;
}

}  // namespace

// Any return with error, help or version set leaves invocation empty; invocation is set only when
// every word parsed.
ParseResult ParseArguments(const std::vector<std::string>& args) {
    ParseResult result;
    Invocation invocation;
    std::size_t i = 0;
    // Options end at the first word that does not start with "--".
    for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
        if (args[i] == "--simulate") invocation.simulate = true;
        else if (args[i] == "--trace") invocation.trace = true;
        else if (args[i] == "--quiet") invocation.quiet = true;
        else if (args[i] == "--keep-going") invocation.keepGoing = true;
        else if (TakeLinkOption(args, &i, &invocation.link, &result.error)) {
            if (!result.error.empty()) return result;
        }
        else if (args[i] == "--help") { result.help = true; return result; }
        else if (args[i] == "--version") { result.version = true; return result; }
        else { result.error = "unknown option '" + args[i] + "'"; return result; }
    }
    if (i == args.size()) {
        result.error = "no command given (try --help)";
        return result;
    }
    for (; i < args.size(); ++i) {
        // Everything after serve goes to ParseServe, so a command word after serve is rejected as
        // a serve option.
        if (args[i] == "serve") {
            if (!ParseServe(args, i + 1, invocation.quiet, &invocation.serve, &result.error)) return result;
            break;
        }
        const auto def = kVerbs.find(args[i]);
        if (def == kVerbs.end()) {
            result.error = "unknown command '" + args[i] + "'";
            return result;
        }
        Command command;
        command.verb = def->second.verb;
        if (def->second.arg != Arg::None) {
            // Moves i onto the argument, so the outer loop continues after it.
            if (++i == args.size()) {
                result.error = "'" + def->first + "' needs an argument";
                return result;
            }
            const std::string& arg = args[i];
            if (def->second.arg == Arg::File) {
                if (arg.empty()) {
                    result.error = "'" + def->first + "' needs a file name";
                    return result;
                }
                // For save only the path is kept; the file is written when the command runs.
                command.path = arg;
                // A bad line stops the whole command line: nothing is sent.
                if (command.verb == Verb::Load && !LoadProfileFile(arg, &command.profile, &result.error))
                    return result;
            } else if (def->second.arg == Arg::Switch) {
                if (arg != "on" && arg != "off") {
                    result.error = "'" + def->first + "' takes on or off, not '" + arg + "'";
                    return result;
                }
                // Stored as 1 for on and 0 for off.
                command.value = arg == "on";
            } else {
                const auto number = ParseNumber(arg);
                if (!number || *number < def->second.min || *number > def->second.max) {
                    // Tune has its own message; other verbs get the range from their table entry.
                    if (def->second.verb == Verb::Tune)
                        result.error = "Target frequency must be between 100 and 2500000";
                    else
                        result.error = "'" + def->first + "' takes a number from " +
                                       std::to_string(def->second.min) + " to " +
                                       std::to_string(def->second.max) + ", not '" + arg + "'";
                    return result;
                }
                command.value = *number;
            }
        }
        // Commands are kept in the order typed, the order they run in.
        invocation.commands.push_back(command);
    }
    result.invocation = invocation;
    return result;
}

// Finds the table entry for the verb and appends its argument as parsing stored it, e.g. "bias-t
// on" or "if-gain 12"; a verb not in kVerbs gives "?".
std::string Describe(const Command& command) {
    for (const auto& [name, def] : kVerbs) {
        if (def.verb != command.verb) continue;
        if (def.arg == Arg::None) return name;
        if (def.arg == Arg::Switch) return name + (command.value ? " on" : " off");
        if (def.arg == Arg::File) return name + " " + command.path;
        return name + " " + std::to_string(command.value);
    }
    return "?";
}

// Returns true only when every transaction the verb needs succeeded; error is written only for
// list, save and load.
bool RunCommand(DeviceLink& link, const Command& command, std::string* summary, std::string* error) {
    switch (command.verb) {
    case Verb::List: return List(link, summary, error);
    case Verb::Status: return Status(link, summary);
    // The parsed value, already checked against the kHz bounds, is passed on unchanged.
    case Verb::Tune: return SetFrequencyTransaction(link, command.value, nullptr).Succeeded();
    case Verb::BiasT: return Write1(link, CMD_SET_BIAS_T, std::uint8_t(command.value));
    case Verb::Lna: return Write1(link, CMD_SET_LNA_ENABLE, std::uint8_t(command.value));
    case Verb::MixerGain: return Write1(link, CMD_SET_MIXER_GAIN, std::uint8_t(command.value));
    case Verb::IfGain: return WriteIfGain(link, command.value);
    case Verb::IfFilter: return Write1(link, CMD_SET_IF_FILTER, std::uint8_t(command.value));
    case Verb::Defaults: {
        // Every write is tried, whatever the one before did.
        bool ok = Write1(link, CMD_SET_IF_FILTER, 0);
        // Each write is on the left of && so that it is sent even when ok is already false;
        // swapping the operands would skip the remaining writes after the first failure.
        ok = Write1(link, CMD_SET_BIAS_T, 0) && ok;
        ok = Write1(link, CMD_SET_LNA_ENABLE, 1) && ok;
        ok = Write1(link, CMD_SET_MIXER_GAIN, 1) && ok;
        return WriteIfGain(link, 0) && ok;
    }
    case Verb::Bootloader: return SwitchToBootloader(link).Succeeded();
    case Verb::Save: {
        Profile profile;
        // If any setting cannot be read, no file is written at all.
        if (!ReadProfile(link, &profile)) {
            if (error) *error = command.path + " not written: not every setting could be read";
            return false;
        }
        std::string why;
        if (!SaveProfileFile(command.path, profile, &why)) {
            if (error) *error = why;
            return false;
        }
        return true;
    }
    case Verb::Load: {
        std::string applied, failed;
        // On failure the message names the rejected setting and, if any, the ones taken before it.
        if (ApplyProfile(link, command.profile, &applied, &failed)) return true;
        if (error)
            *error = command.path + ": " + failed + " was not taken, so nothing after it was sent" +
                     (applied.empty() ? std::string() : " (taken before it: " + applied + ")");
        return false;
    }
    }
    // Reached only for a verb the switch has no case for.
    return false;
}

}  // namespace zelkor::ctl
