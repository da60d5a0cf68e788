/*
 * Holds the command table, which gives each short letter and long name an argument count, a
 * handler and flags, plus the handlers for the few commands this receiver answers. FindShort and
 * FindLong walk the table in order and return the row a name reaches; the framing parser attaches
 * that row to each parsed command. Available tells whether a named row has a handler, and the
 * capability dumps build every "can it" line from it. Handlers either call the Receiver and pass
 * its error code through, or answer fixed values from the constants in commands.h without touching
 * the device.
 */
#include "rigctl/commands.h"

#include <utility>

#include "rigctl/hertz.h"

namespace zelkor::rigctl {
namespace {

// Level names the daemon knows; any other is an invalid argument.
const char* const kLevelNames[] = {
    "PREAMP", "ATT", "VOXDELAY", "AF", "RF", "SQL", "IF", "APF", "NR", "PBT_IN", "PBT_OUT",
    "CWPITCH", "RFPOWER", "MICGAIN", "KEYSPD", "NOTCHF", "COMP", "AGC", "BKINDL", "BAL", "METER",
    "VOXGAIN", "ANTIVOX", "SLOPE_LOW", "SLOPE_HIGH", "BKIN_DLYMS", "RAWSTR", "SWR", "ALC",
    "STRENGTH", "RFPOWER_METER", "COMP_METER", "VD_METER", "ID_METER", "NOTCHF_RAW",
    "MONITOR_GAIN", "NB", "RFPOWER_METER_WATTS", "SPECTRUM_MODE", "SPECTRUM_SPAN",
    "SPECTRUM_EDGE_LOW", "SPECTRUM_EDGE_HIGH", "SPECTRUM_SPEED", "SPECTRUM_REF", "SPECTRUM_AVG",
    "SPECTRUM_ATT", "TEMP_METER", "BAND_SELECT", "USB_AF", "AGC_TIME",
};

// Names set_vfo accepts. Only kVfoName exists, but any name listed here succeeds and any other
// gets RIG_EINVAL.
const char* const kVfoNames[] = {
    "VFOA", "VFOB", "VFOC", "currVFO", "VFO", "MEM", "Main", "Sub", "TX", "RX",
    "MainA", "MainB", "MainC", "SubA", "SubB", "SubC", "None",
};

// Uses exact, case-sensitive matching; the array reference keeps N as the table's length, so every
// name is compared.
template <std::size_t N>
bool KnownName(const std::string& name, const char* const (&names)[N]) {
    for (const char* known : names)
        if (name == known) return true;
    return false;
}

// Wraps values as a successful get-style reply.
Outcome Fixed(std::vector<Value> values) { return {RIG_OK, std::move(values)}; }

// Reports set-style success with no values, since a default Outcome has code RIG_OK and an empty
// list.
Outcome Accept(Receiver&, const Arguments&) { return {}; }

// On a receiver error the code passes through with no values, so the zero in hertz never reaches
// the client.
Outcome GetFreq(Receiver& receiver, const Arguments&) {
    std::uint32_t hertz = 0;
    const int code = receiver.GetFrequency(&hertz);
    if (code != RIG_OK) return {code, {}};
    return Fixed({{"Frequency", std::to_string(hertz)}});
}

// The row asks for one argument, so args[0] is one word. TuningKilohertz turns unparsable or
// out-of-range text into RIG_EINVAL before the receiver is touched. Otherwise it rounds to the
// nearest kHz, so "145000499" gives 145000 and "145000500" gives 145001.
Outcome SetFreq(Receiver& receiver, const Arguments& args) {
    const auto kilohertz = TuningKilohertz(args[0]);
    if (!kilohertz) return {RIG_EINVAL, {}};
    return {receiver.SetFrequency(*kilohertz), {}};
}

// The receiver has no mode: report a fixed one and take any (set_mode
// accepts).
Outcome GetMode(Receiver&, const Arguments&) {
    // Passband is reported in Hz, so kPassbandHz prints as 15000.
    return Fixed({{"Mode", kModeName}, {"Passband", std::to_string(kPassbandHz)}});
}

Outcome GetVfo(Receiver&, const Arguments&) { return Fixed({{"VFO", kVfoName}}); }

// One VFO: selecting any is harmless, but a name the daemon does not know
// is an error there too.
Outcome SetVfo(Receiver&, const Arguments& args) {
    // set_vfo's single argument is the name checked against kVfoNames. The receiver is never
    // called.
    return {KnownName(args[0], kVfoNames) ? RIG_OK : RIG_EINVAL, {}};
}

// Split is always reported off, with the only VFO as the transmit VFO.
Outcome GetSplitVfo(Receiver&, const Arguments&) {
    return Fixed({{"Split", "0"}, {"TX VFO", kVfoName}});
}

// The checks run in order. "FOO" is unknown and gets RIG_EINVAL. "AF" is known but not readable
// here and gets RIG_ENAVAIL. "STRENGTH" answers kFixedStrengthDb with an empty label and no
// receiver access.
Outcome GetLevel(Receiver&, const Arguments& args) {
    if (!KnownName(args[0], kLevelNames)) return {RIG_EINVAL, {}};
    if (args[0] != kReadableLevel) return {RIG_ENAVAIL, {}};
    return Fixed({{"", std::to_string(kFixedStrengthDb)}});
}

Outcome GetPowerstat(Receiver&, const Arguments&) {
    // Setting lineBreak ends the value with a line break whatever separator the client chose.
    return Fixed({{"Power Status", "1", true}});
}

// Whenever the port can reach the receiver it is on; it cannot be switched
// off or to standby from here.
Outcome SetPowerstat(Receiver&, const Arguments& args) {
    // "1" and "4" succeed without doing anything. "0" and "2" get RIG_ENAVAIL. Any other text,
    // such as "3" or "on", gets RIG_EINVAL.
    const std::string& status = args[0];
    if (status == "1" || status == "4") return {};  // on, operate
    if (status == "0" || status == "2") return {RIG_ENAVAIL, {}};
    return {RIG_EINVAL, {}};
}

Outcome GetInfo(Receiver&, const Arguments&) { return Fixed({{"Info", kModelName}}); }

// Uses the same frequency read as GetFreq, and a failed read fails the whole reply. The other four
// fields are fixed, and the VFO argument is ignored.
Outcome GetVfoInfo(Receiver& receiver, const Arguments&) {
    std::uint32_t hertz = 0;
    const int code = receiver.GetFrequency(&hertz);
    if (code != RIG_OK) return {code, {}};
    return Fixed({{"Freq", std::to_string(hertz)},
                  {"Mode", kModeName},
                  {"Width", std::to_string(kPassbandHz)},
                  {"Split", "0"},
                  {"SatMode", "0"}});
}

// Lock mode is always reported off. The row's kAlwaysReports flag adds "RPRT 0" even to the plain
// reply.
Outcome GetLockMode(Receiver&, const Arguments&) { return Fixed({{"Locked", "0", true}}); }

// A nullptr handler makes a row answer "not available", and a short name of 0 leaves the row
// reachable only by its long name. The argument count tells the parser how many words to collect;
// kRestOfLine takes the rest of the line as one argument. The two quit rows have no long name.
const CommandDef kCommands[] = {
    {'F', "set_freq", 1, SetFreq, kTouchesReceiver},
    {'f', "get_freq", 0, GetFreq, kTouchesReceiver},
    {'M', "set_mode", 2, Accept},
    {'m', "get_mode", 0, GetMode},
    {'I', "set_split_freq", 1, nullptr},
    {'i', "get_split_freq", 0, nullptr},
    {'X', "set_split_mode", 2, nullptr},
    {'x', "get_split_mode", 0, nullptr},
    {'K', "set_split_freq_mode", 3, nullptr},
    {'k', "get_split_freq_mode", 0, nullptr},
    {'S', "set_split_vfo", 2, nullptr},
    {'s', "get_split_vfo", 0, GetSplitVfo},
    {'N', "set_ts", 1, nullptr},
    {'n', "get_ts", 0, nullptr},
    {'L', "set_level", 2, nullptr},
    {'l', "get_level", 1, GetLevel},
    {'U', "set_func", 2, nullptr},
    {'u', "get_func", 1, nullptr},
    {'P', "set_parm", 2, nullptr},
    {'p', "get_parm", 1, nullptr},
    {'G', "vfo_op", 1, nullptr},
    {'g', "scan", 2, nullptr},
    {'A', "set_trn", 1, nullptr},
    {'a', "get_trn", 0, nullptr},
    {'R', "set_rptr_shift", 1, nullptr},
    {'r', "get_rptr_shift", 0, nullptr},
    {'O', "set_rptr_offs", 1, nullptr},
    {'o', "get_rptr_offs", 0, nullptr},
    {'C', "set_ctcss_tone", 1, nullptr},
    {'c', "get_ctcss_tone", 0, nullptr},
    {'D', "set_dcs_code", 1, nullptr},
    {'d', "get_dcs_code", 0, nullptr},
    {0, "set_ctcss_sql", 1, nullptr},
    {0, "get_ctcss_sql", 0, nullptr},
    {0, "set_dcs_sql", 1, nullptr},
    {0, "get_dcs_sql", 0, nullptr},
    {'V', "set_vfo", 1, SetVfo},
    {'v', "get_vfo", 0, GetVfo},
    {'T', "set_ptt", 1, nullptr},
    {'t', "get_ptt", 0, nullptr},
    {'E', "set_mem", 1, nullptr},
    {'e', "get_mem", 0, nullptr},
    {'H', "set_channel", 1, nullptr},
    {'h', "get_channel", 2, nullptr},
    {'B', "set_bank", 1, nullptr},
    {'_', "get_info", 0, GetInfo},
    {'J', "set_rit", 1, nullptr},
    {'j', "get_rit", 0, nullptr},
    {'Z', "set_xit", 1, nullptr},
    {'z', "get_xit", 0, nullptr},
    {'Y', "set_ant", 2, nullptr},
    {'y', "get_ant", 1, nullptr},
    {0, "set_powerstat", 1, SetPowerstat},
    {0, "get_powerstat", 0, GetPowerstat},
    {0, "send_dtmf", 1, nullptr},
    {0, "recv_dtmf", 0, nullptr},
    {'*', "reset", 1, nullptr},
    {'w', "send_cmd", kRestOfLine, nullptr},
    {'W', "send_cmd_rx", 2, nullptr},
    {'b', "send_morse", kRestOfLine, nullptr},
    {0, "stop_morse", 0, nullptr},
    {0, "wait_morse", 0, nullptr},
    {0, "send_voice_mem", 1, nullptr},
    {0, "get_dcd", 0, nullptr},
    {0, "set_twiddle", 1, nullptr},
    {0, "get_twiddle", 0, nullptr},
    {0, "uplink", 1, nullptr},
    {0, "set_cache", 1, nullptr},
    {0, "get_cache", 0, nullptr},
    {'2', "power2mW", 3, nullptr},
    {'4', "mW2power", 3, nullptr},
    {'1', "dump_caps", 0, DumpCaps, kAlwaysReports},
    {'3', "dump_conf", 0, nullptr},
    {0, "dump_state", 0, DumpState},
    {0, "chk_vfo", 0, nullptr, kChecksVfo},
    {0, "set_vfo_opt", 1, nullptr},
    {0, "get_vfo_info", 1, GetVfoInfo, kTouchesReceiver},
    {0, "get_rig_info", 0, nullptr},
    {0, "get_vfo_list", 0, nullptr},
    {0, "get_modes", 0, nullptr},
    {0, "get_clock", 0, nullptr},
    {0, "set_clock", 1, nullptr},
    {0, "halt", 0, nullptr},
    {0, "pause", 1, nullptr},
    {0, "password", 1, nullptr},
    {0, "get_mode_bandwidths", 1, nullptr},
    {0, "set_separator", 1, nullptr},
    {0, "get_separator", 0, nullptr},
    {0, "set_lock_mode", 1, nullptr},
    {0, "get_lock_mode", 0, GetLockMode, kAlwaysReports},
    {0, "send_raw", 2, nullptr},
    {'q', nullptr, 0, nullptr, kQuits},
    {'Q', nullptr, 0, nullptr, kQuits},
};

}  // namespace

// The shortName test skips rows whose short name is 0, so FindShort('\0') returns nullptr instead
// of the first long-only row.
const CommandDef* FindShort(char name) {
    for (const CommandDef& def : kCommands)
        if (def.shortName && def.shortName == name) return &def;
    return nullptr;
}

// Rows without a long name, the two quit rows, are never matched here.
const CommandDef* FindLong(const std::string& name) {
    for (const CommandDef& def : kCommands)
        if (def.longName && name == def.longName) return &def;
    return nullptr;
}

// A null name, as the capability tables use for abilities the protocol lacks, gives false. So does
// a listed row without a handler, such as "set_split_freq". In both cases the dump prints N or 0.
bool Available(const char* longName) {
    const CommandDef* def = longName ? FindLong(longName) : nullptr;
    return def && def->run;
}

}  // namespace zelkor::rigctl
