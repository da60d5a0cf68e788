/*
 * Checks that the fake receiver's rigctl port reports its capabilities in a fixed text layout and
 * that each reported flag matches what the port actually does. Converse sends protocol lines to a
 * FakeReceiver and returns its reply. The tests parse the \dump_caps and \dump_state replies line
 * by line and look each capability up in a Probe table. They then compare its Y/N or 1/0 flag with
 * what PortDoes sees when the probe's commands are sent. Each table's order must match the printed
 * order, since the collected names are finally compared with the whole table.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/rigctl/fake_receiver.h"

namespace zelkor::rigctl {
namespace {

// The exact opening of a \dump_state reply; the reply must begin with this text character for
// character, blank lines included.
const char kDumpStateHead[] =
    "1\n2\n0\n"
    "100000.000000 2500000000.000000 0x1ff -1 -1 0x3 0x1\n"
    "0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n"
    "0x1ff 1000\n0 0\n0 0\n"
    "0\n0\n0\n0\n"
    "\n\n"
    "0x0\n0x0\n0x40000000\n0x0\n0x0\n0x0\n";

// True when text ends with end; false when end is longer than text, and true for an empty end.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(Capabilities, BlocksKeepTheirLayout) {
    FakeReceiver receiver;
    const std::string state = Converse(receiver, {"\\dump_state\n"});
    // rfind(prefix, 0) == 0 is a starts-with test: a search starting at position 0 can only match
    // there.
    EXPECT_EQ(state.rfind(kDumpStateHead, 0), 0u) << state;
    EXPECT_NE(state.find("\nhas_set_freq=1\nhas_get_freq=1\n"), std::string::npos);
    EXPECT_TRUE(EndsWith(state, "\nrig_model=2\ndone\n"));

    const std::string caps = Converse(receiver, {"\\dump_caps\n"});
    EXPECT_EQ(caps.rfind("Caps dump for model: 2\nModel name:\tZelkor receiver\n", 0), 0u);
    EXPECT_NE(caps.find("\nRX ranges #1 for Zelkor receiver:\n\t100000 Hz - 2500000000 Hz\n"
                        "\t\tVFO list: VFOA \n\t\tMode list: FM \n"),
              std::string::npos);
    EXPECT_NE(caps.find("\nFilters:\n\t15.0000 kHz:   \tFM \n"), std::string::npos);
    EXPECT_NE(caps.find("\nGet level: STRENGTH(0..0/0) \nSet level: \n"), std::string::npos);
    EXPECT_TRUE(EndsWith(caps, "\n\nOverall backend warnings: 0   \nRPRT 0\n"));
    // The one-character command 1 must give the very same reply as \dump_caps on the same
    // receiver.
    EXPECT_EQ(Converse(receiver, {"1\n"}), caps);
}

// A capability with the protocol lines that ask for it.
struct Probe {
    // Must equal the text the report prints: for Can lines the part between "Can " and the colon,
    // for state lines the key before '='.
    const char* name;
    // Commands without their trailing newline, which PortDoes adds; an empty list makes PortDoes
    // return false, so the report must then say N or 0.
    std::vector<std::string> lines;
};

// Every "Can ..." line of the daemon's layout, in the order `rigctld -m 1`
// prints them.
const Probe kCanProbes[] = {
    {"set Conf", {"\\set_conf timeout 10"}},
    {"get Conf", {"\\get_conf timeout"}},
    {"set Frequency", {"F 145000000"}},
    {"get Frequency", {"f"}},
    {"set Mode", {"M FM 15000", "M USB 2400"}},
    {"get Mode", {"m"}},
    {"set VFO", {"V VFOA"}},
    {"get VFO", {"v"}},
    {"set PTT", {"T 0"}},
    {"get PTT", {"t"}},
    {"get DCD", {"\\get_dcd"}},
    {"set Repeater Duplex", {"R +"}},
    {"get Repeater Duplex", {"r"}},
    {"set Repeater Offset", {"O 600000"}},
    {"get Repeater Offset", {"o"}},
    {"set Split Freq", {"I 145600000"}},
    {"get Split Freq", {"i"}},
    {"set Split Mode", {"X FM 15000"}},
    {"get Split Mode", {"x"}},
    {"set Split VFO", {"S 0 VFOA"}},
    {"get Split VFO", {"s"}},
    {"set Tuning Step", {"N 1000"}},
    {"get Tuning Step", {"n"}},
    {"set RIT", {"J 0"}},
    {"get RIT", {"j"}},
    {"set XIT", {"Z 0"}},
    {"get XIT", {"z"}},
    {"set CTCSS", {"C 885"}},
    {"get CTCSS", {"c"}},
    {"set DCS", {"D 23"}},
    {"get DCS", {"d"}},
    {"set CTCSS Squelch", {"\\set_ctcss_sql 885"}},
    {"get CTCSS Squelch", {"\\get_ctcss_sql"}},
    {"set DCS Squelch", {"\\set_dcs_sql 23"}},
    {"get DCS Squelch", {"\\get_dcs_sql"}},
    {"set Power Stat", {"\\set_powerstat 0", "\\set_powerstat 1"}},
    {"get Power Stat", {"\\get_powerstat"}},
    {"Reset", {"\\reset 1"}},
    {"get Ant", {"y 1"}},
    {"set Ant", {"Y 1 0"}},
    {"set Transceive", {"A OFF"}},
    {"get Transceive", {"a"}},
    {"set Func", {"U NB 1", "U LOCK 1"}},
    {"get Func", {"u NB", "u LOCK"}},
    {"set Level", {"L AF 0.5", "L RF 0.5", "L SQL 0.1"}},
    {"get Level", {"l AF", "l RAWSTR", "l STRENGTH"}},
    {"set Param", {"P BEEP 1"}},
    {"get Param", {"p BEEP"}},
    {"send DTMF", {"\\send_dtmf 1"}},
    {"recv DTMF", {"\\recv_dtmf"}},
    {"send Morse", {"b CQ"}},
    {"send Voice", {"\\send_voice_mem 1"}},
    {"decode Events", {}},  // no command asks for it
    {"set Bank", {"B 0"}},
    {"set Mem", {"E 0"}},
    {"get Mem", {"e"}},
    {"set Channel", {"H 0"}},
    {"get Channel", {"h 0 1"}},
    {"ctl Mem/VFO", {"G UP"}},
    {"Scan", {"g VFO 0"}},
    {"get Info", {"_"}},
    {"get power2mW", {"2 0.5 145000000 FM"}},
    {"get mW2power", {"4 100 145000000 FM"}},
};

// The key=value lines of `\dump_state` that say what may be called.
const Probe kStateProbes[] = {
    {"has_set_vfo", {"V VFOA"}},
    {"has_get_vfo", {"v"}},
    {"has_set_freq", {"F 145000000"}},
    {"has_get_freq", {"f"}},
    {"has_set_conf", {"\\set_conf timeout 10"}},
    {"has_get_conf", {"\\get_conf timeout"}},
    {"has_power2mW", {"2 0.5 145000000 FM"}},
    {"has_mW2power", {"4 100 145000000 FM"}},
};

// What the port does, not what it says: any of the lines' commands answered
// with anything but "not available", each on a connection of its own. (What
// follows a command the port does not know is read as more commands.)
bool PortDoes(const Probe& probe) {
    bool does = false;
    for (const std::string& line : probe.lines) {
        // A fresh receiver for each line, so a command that changes state or leaves input pending
        // cannot affect the next one.
        FakeReceiver receiver;
        const std::string reply = Converse(receiver, {line + "\n"});
        EXPECT_NE(reply, "") << line << ": not answered (a probe must be a whole command)";
        // A reply starting with RPRT -11 counts as not available and any other reply counts as
        // done; every line is still sent, so each one is checked for being answered.
        does = does || reply.rfind("RPRT -11\n", 0) != 0;
    }
    return does;
}

// Linear search by name; returns nullptr when no entry matches.
const Probe* Find(const Probe* begin, const Probe* end, const std::string& name) {
    for (const Probe* p = begin; p != end; ++p)
        if (name == p->name) return p;
    return nullptr;
}

// Table names in table order, for comparison with the names a report printed.
std::vector<std::string> Names(const Probe* begin, const Probe* end) {
    std::vector<std::string> names;
    for (const Probe* p = begin; p != end; ++p) names.push_back(p->name);
    return names;
}

TEST(Capabilities, EveryCanLineAgreesWithWhatThePortDoes) {
    FakeReceiver receiver;
    std::istringstream caps(Converse(receiver, {"\\dump_caps\n"}));
    std::vector<std::string> seen;
    for (std::string line; std::getline(caps, line);) {
        if (line.rfind("Can ", 0) != 0) continue;
        SCOPED_TRACE(line);
        const std::size_t tab = line.find(":\t");
        ASSERT_NE(tab, std::string::npos);
        // For "Can set Frequency:\tY" this keeps "set Frequency", skipping the four characters of
        // "Can ", and the check below reads "Y".
        seen.push_back(line.substr(4, tab - 4));
        const Probe* probe = Find(std::begin(kCanProbes), std::end(kCanProbes), seen.back());
        // ASSERT ends the test here, since a line without a probe cannot be checked.
        ASSERT_NE(probe, nullptr) << "a line the daemon does not print";
        EXPECT_EQ(line.substr(tab + 2), PortDoes(*probe) ? "Y" : "N");
    }
    // Catches missing, extra, repeated or reordered Can lines against kCanProbes.
    EXPECT_EQ(seen, Names(std::begin(kCanProbes), std::end(kCanProbes)));
}

TEST(Capabilities, EveryStateFlagAgreesWithWhatThePortDoes) {
    FakeReceiver receiver;
    std::istringstream state(Converse(receiver, {"\\dump_state\n"}));
    std::vector<std::string> seen;
    for (std::string line; std::getline(state, line);) {
        if (line.rfind("has_", 0) != 0) continue;
        SCOPED_TRACE(line);
        const std::size_t equals = line.find('=');
        ASSERT_NE(equals, std::string::npos);
        // For "has_set_freq=1" this keeps "has_set_freq"; the value after '=' must be "1" exactly
        // when the port answers the probe.
        seen.push_back(line.substr(0, equals));
        const Probe* probe = Find(std::begin(kStateProbes), std::end(kStateProbes), seen.back());
        ASSERT_NE(probe, nullptr);
        EXPECT_EQ(line.substr(equals + 1), PortDoes(*probe) ? "1" : "0");
    }
    // Only has_ lines are collected, so kStateProbes must list every such key in the order the
    // reply prints them.
    EXPECT_EQ(seen, Names(std::begin(kStateProbes), std::end(kStateProbes)));
}

TEST(Capabilities, EveryLevelItListsCanBeRead) {
    FakeReceiver receiver;
    const std::string caps = Converse(receiver, {"\\dump_caps\n"});
    const std::string head = "\nGet level: ";
    // Takes the rest of the Get level line, up to its newline, as a space-separated list.
    const std::size_t start = caps.find(head) + head.size();
    std::istringstream levels(caps.substr(start, caps.find('\n', start) - start));
    int listed = 0;
    for (std::string level; levels >> level; ++listed) {
        // Strips the range suffix, so "STRENGTH(0..0/0)" becomes "STRENGTH".
        const std::string name = level.substr(0, level.find('('));
        // All levels are read on one receiver here, and each read must answer -54.
        EXPECT_EQ(Converse(receiver, {"l " + name + "\n"}), "-54\n") << name;
    }
    // Guards against an empty list, which would let the loop pass without checking anything.
    EXPECT_GT(listed, 0);
}

}  // namespace
}  // namespace zelkor::rigctl
