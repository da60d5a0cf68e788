// The capability blocks of `\dump_state` and `\dump_caps`, in the daemon's
// layout, with every "can it" in them taken from the command table.
#include <cstdio>

#include "rigctl/commands.h"

namespace zelkor::rigctl {
namespace {

// STRENGTH's bit in the library's level mask.
constexpr char kReadableLevelMask[] = "0x40000000";

// The "Can ..." lines of the daemon's layout, in its order, each with the
// command that does it (nullptr: the protocol has none).
struct Ability {
    const char* label;
    const char* command;
};
const Ability kAbilities[] = {
    {"set Conf", nullptr},
    {"get Conf", nullptr},
    {"set Frequency", "set_freq"},
    {"get Frequency", "get_freq"},
    {"set Mode", "set_mode"},
    {"get Mode", "get_mode"},
    {"set VFO", "set_vfo"},
    {"get VFO", "get_vfo"},
    {"set PTT", "set_ptt"},
    {"get PTT", "get_ptt"},
    {"get DCD", "get_dcd"},
    {"set Repeater Duplex", "set_rptr_shift"},
    {"get Repeater Duplex", "get_rptr_shift"},
    {"set Repeater Offset", "set_rptr_offs"},
    {"get Repeater Offset", "get_rptr_offs"},
    {"set Split Freq", "set_split_freq"},
    {"get Split Freq", "get_split_freq"},
    {"set Split Mode", "set_split_mode"},
    {"get Split Mode", "get_split_mode"},
    {"set Split VFO", "set_split_vfo"},
    {"get Split VFO", "get_split_vfo"},
    {"set Tuning Step", "set_ts"},
    {"get Tuning Step", "get_ts"},
    {"set RIT", "set_rit"},
    {"get RIT", "get_rit"},
    {"set XIT", "set_xit"},
    {"get XIT", "get_xit"},
    {"set CTCSS", "set_ctcss_tone"},
    {"get CTCSS", "get_ctcss_tone"},
    {"set DCS", "set_dcs_code"},
    {"get DCS", "get_dcs_code"},
    {"set CTCSS Squelch", "set_ctcss_sql"},
    {"get CTCSS Squelch", "get_ctcss_sql"},
    {"set DCS Squelch", "set_dcs_sql"},
    {"get DCS Squelch", "get_dcs_sql"},
    {"set Power Stat", "set_powerstat"},
    {"get Power Stat", "get_powerstat"},
    {"Reset", "reset"},
    {"get Ant", "get_ant"},
    {"set Ant", "set_ant"},
    {"set Transceive", "set_trn"},
    {"get Transceive", "get_trn"},
    {"set Func", "set_func"},
    {"get Func", "get_func"},
    {"set Level", "set_level"},
    {"get Level", "get_level"},
    {"set Param", "set_parm"},
    {"get Param", "get_parm"},
    {"send DTMF", "send_dtmf"},
    {"recv DTMF", "recv_dtmf"},
    {"send Morse", "send_morse"},
    {"send Voice", "send_voice_mem"},
    {"decode Events", nullptr},
    {"set Bank", "set_bank"},
    {"set Mem", "set_mem"},
    {"get Mem", "get_mem"},
    {"set Channel", "set_channel"},
    {"get Channel", "get_channel"},
    {"ctl Mem/VFO", "vfo_op"},
    {"Scan", "scan"},
    {"get Info", "get_info"},
    {"get power2mW", "power2mW"},
    {"get mW2power", "mW2power"},
};

// The key=value lines that tell newer clients what may be called at all.
const Ability kStateFlags[] = {
    {"has_set_vfo", "set_vfo"},
    {"has_get_vfo", "get_vfo"},
    {"has_set_freq", "set_freq"},
    {"has_get_freq", "get_freq"},
    {"has_set_conf", nullptr},
    {"has_get_conf", nullptr},
    {"has_power2mW", "power2mW"},
    {"has_mW2power", "mW2power"},
};

std::string Hertz(std::uint32_t hertz) { return std::to_string(hertz) + ".000000"; }

// As the daemon prints a filter or step width.
std::string Kilohertz(int hertz) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f kHz", hertz / 1000.0);
    return text;
}

// Receive range only, no transmit range, no functions or levels the client
// could set. The client reads it by position, so every list keeps its line
// even when empty (preamps and attenuators are two lines), and it needs the
// final "done" or it waits ten seconds and gives up.
std::string BuildState() {
    const bool readsLevel = Available("get_level");
    std::string text =
        "1\n"  // protocol version
        "2\n"  // the library's network rig
        "0\n"  // ITU region
        + Hertz(kRxStartHz) + " " + Hertz(kRxEndHz) + " 0x1ff -1 -1 0x3 0x1\n"
        "0 0 0 0 0 0 0\n"  // end of the receive ranges
        "0 0 0 0 0 0 0\n"  // end of the transmit ranges
        "0x1ff 1000\n"     // tuning steps: the receiver tunes in whole kHz
        "0 0\n"
        "0 0\n"            // filters
        "0\n"              // RIT
        "0\n"              // XIT
        "0\n"              // IF shift
        "0\n"              // announces
        "\n"               // preamps
        "\n"               // attenuators
        "0x0\n"            // functions read
        "0x0\n"            // functions set
        + std::string(readsLevel ? kReadableLevelMask : "0x0") + "\n"
        "0x0\n"            // levels set
        "0x0\n"            // parameters read
        "0x0\n"            // parameters set
        "vfo_ops=0x0\n"
        "ptt_type=0x0\n"
        "targetable_vfo=0x0\n";
    for (const Ability& flag : kStateFlags)
        text += std::string(flag.label) + "=" + (Available(flag.command) ? "1" : "0") + "\n";
    return text + "rig_model=2\ndone";
}

std::string BuildCaps() {
    const std::string model = kModelName;
    const std::string mode = std::string(kModeName) + " ";
    const std::string vfo = std::string(kVfoName) + " ";
    const bool readsLevel = Available("get_level");
    std::string text =
        "Caps dump for model: 2\n"
        "Model name:\t" + model + "\n"
        "Mfg name:\tZelkor\n"
        "Backend version:\t" ZELKOR_VERSION "\n"
        "Backend copyright:\tZelkor\n"
        "Backend status:\tStable\n"
        "Rig type:\tReceiver \n"
        "PTT type:\tNone\n"
        "DCD type:\tNone\n"
        "Port type:\tUSB\n"
        "Write delay: 0mS, timeout 1000mS, 0 retry\n"
        "Post Write delay: 0mS\n"
        "Has targetable VFO: N\n"
        "Has async data support: N\n"
        "Announce: 0x0\n"
        "Max RIT: -0.0kHz/+0.0kHz\n"
        "Max XIT: -0.0kHz/+0.0kHz\n"
        "Max IF-SHIFT: -0.0kHz/+0.0kHz\n"
        "Preamp: None\n"
        "Attenuator: None\n"
        "AGC levels: \n"
        "CTCSS: None\n"
        "DCS: None\n"
        "Get functions: \n"
        "Set functions: \n"
        "Extra functions:\n"
        "Get level: " + (readsLevel ? std::string(kReadableLevel) + "(0..0/0) " : "") + "\n"
        "Set level: \n"
        "Extra levels:\n"
        "Get parameters: \n"
        "Set parameters: \n"
        "Extra parameters:\n"
        "Mode list: " + mode + "\n"
        "VFO list: " + vfo + "\n"
        "VFO Ops: \n"
        "Scan Ops: \n"
        "Number of banks:\t0\n"
        "Memory name desc size:\t0\n"
        "Memories: None\n"
        "TX ranges #1 for " + model + ":\n"
        "RX ranges #1 for " + model + ":\n"
        "\t" + std::to_string(kRxStartHz) + " Hz - " + std::to_string(kRxEndHz) + " Hz\n"
        "\t\tVFO list: " + vfo + "\n"
        "\t\tMode list: " + mode + "\n"
        "\t\tAntenna list: \n"
        "TX ranges #1 status for " + model + ":\tOK (0)\n"
        "RX ranges #1 status for " + model + ":\tOK (0)\n"
        "Tuning steps:\n"
        "\t1.0000 kHz:   \t" + mode + "\n"
        "Tuning steps status:\tOK (0)\n"
        "Filters:\n"
        "\t" + Kilohertz(kPassbandHz) + ":   \t" + mode + "\n"
        "Bandwidths:\n"
        "\t" + kModeName + "\tNormal: " + Kilohertz(kPassbandHz) + ",\tNarrow: 0.0 Hz,\tWide: 0.0 Hz\n"
        "Has priv data:\tN\n"
        "Has Init:\tN\n"
        "Has Cleanup:\tN\n"
        "Has Open:\tN\n"
        "Has Close:\tN\n";
    for (const Ability& ability : kAbilities)
        text += std::string("Can ") + ability.label + ":\t" + (Available(ability.command) ? "Y" : "N") + "\n";
    return text + "\nOverall backend warnings: 0   ";
}

}  // namespace

Outcome DumpState(Receiver&, const Arguments&) {
    static const std::string text = BuildState();
    return {RIG_OK, {{"", text, true}}};
}

Outcome DumpCaps(Receiver&, const Arguments&) {
    static const std::string text = BuildCaps();
    return {RIG_OK, {{"", text, true}}};
}

}  // namespace zelkor::rigctl
