/*
 * Tests that drive a Session over a FakeReceiver and compare its replies with fixed strings. They
 * cover plain and extended reply forms, receiver failure codes, how lines split into commands,
 * line endings and the line length limit, and quitting. They also exercise the stepwise Feed,
 * HasCommand, NextNeedsReceiver and RunNext calls. Effects on the receiver are checked through the
 * fake's tuned list and reads count. Most cases build a new FakeReceiver so nothing carries over
 * from one case to the next.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rigctl/session.h"
#include "tests/rigctl/fake_receiver.h"

namespace zelkor::rigctl {
namespace {

// Each case gives one input line, the full reply text, and the tunings the receiver must see.
// Every refusal expects tuned to stay empty, so a bad argument must be rejected before the
// receiver is called.
TEST(Session, AnswersEachCommandAsTheDaemonDoes) {
    struct Case {
        std::string line;
        std::string reply;
        // Kilohertz, while commands give hertz: "F 145000000.000000" is expected to tune 145000,
        // and "F 100000" tunes 100, the lowest value accepted here.
        std::vector<std::uint32_t> tuned;
    } cases[] = {
        // What the library's network client sends on open, and its reads.
        {"\\chk_vfo", "0\n", {}},
        {"f", "145000000\n", {}},
        {"\\get_freq", "145000000\n", {}},
        {"v", "VFOA\n", {}},
        {"s", "0\nVFOA\n", {}},
        {"m", "FM\n15000\n", {}},
        {"\\get_powerstat", "1\n", {}},
        {"l STRENGTH", "-54\n", {}},
        {"\\get_level STRENGTH", "-54\n", {}},
        {"  f  ", "145000000\n", {}},
        {"_", "Zelkor receiver\n", {}},
        {"\\get_info", "Zelkor receiver\n", {}},
        {"\\get_vfo_info VFOA", "145000000\nFM\n15000\n0\n0\n", {}},
        // The daemon ends these with a report even in plain replies.
        {"\\get_lock_mode", "0\nRPRT 0\n", {}},
        // Setting.
        {"F 145000000.000000", "RPRT 0\n", {145000}},
        {"\\set_freq 7100000", "RPRT 0\n", {7100}},
        {"F 100000", "RPRT 0\n", {100}},
        {"F 2500000000", "RPRT 0\n", {2500000}},
        {"V VFOB", "RPRT 0\n", {}},
        {"M USB 2400", "RPRT 0\n", {}},
        {"\\set_powerstat 1", "RPRT 0\n", {}},
        {"\\set_powerstat 4", "RPRT 0\n", {}},
        // Refused before the receiver is touched.
        {"F 99999", "RPRT -1\n", {}},
        {"F 99500", "RPRT -1\n", {}},
        {"F 2500000000.5", "RPRT -1\n", {}},
        {"F 2500000500", "RPRT -1\n", {}},
        {"F 0", "RPRT -1\n", {}},
        {"F -145000000", "RPRT -1\n", {}},
        {"F abc", "RPRT -1\n", {}},
        {"V foo", "RPRT -1\n", {}},
        {"l foo", "RPRT -1\n", {}},
        {"l strength", "RPRT -1\n", {}},
        {"\\set_powerstat foo", "RPRT -1\n", {}},
        {"\\set_powerstat 3", "RPRT -1\n", {}},
        // Known to the daemon, not available on this receiver.
        {"l RAWSTR", "RPRT -11\n", {}},
        {"\\set_powerstat 0", "RPRT -11\n", {}},
        {"\\set_powerstat 2", "RPRT -11\n", {}},
        {"t", "RPRT -11\n", {}},
        {"\\set_vfo_opt 1", "RPRT -11\n", {}},
        // Not commands at all: answered at once rather than left hanging.
        {"\\bogus", "RPRT -11\n", {}},
        {"\\quit", "RPRT -11\n", {}},
        {"9", "RPRT -11\n", {}},
        {"\\", "RPRT -11\n", {}},
        {std::string("\x01\xff\x00", 3), "RPRT -11\nRPRT -11\nRPRT -11\n", {}},
        // Nothing to answer.
        {"", "", {}},
        {" \t ", "", {}},
        {"# a comment", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        FakeReceiver receiver;
        bool open = false;
        // The newline is added because a line is only answered once its end arrives (see "nothing
        // before the line ends" below).
        EXPECT_EQ(Converse(receiver, {c.line + "\n"}, &open), c.reply);
        // No case here quits, not even "\quit", which gets RPRT -11 like any unknown command, so
        // the session must still be open.
        EXPECT_TRUE(open);
        EXPECT_EQ(receiver.tuned, c.tuned);
    }
}

// An extended reply opens with the command's long name and its arguments as a header. Its fields
// follow, joined by the separator, where '+' means newline and any other prefix character is used
// as it is. The reply ends with an RPRT line.
TEST(Session, ExtendedRepliesCarryTheDaemonsHeaderAndSeparator) {
    struct Case {
        const char* line;
        const char* reply;
    } cases[] = {
        {"+f", "get_freq:\nFrequency: 145000000\nRPRT 0\n"},
        {"+\\get_freq", "get_freq:\nFrequency: 145000000\nRPRT 0\n"},
        {"+ f", "get_freq:\nFrequency: 145000000\nRPRT 0\n"},
        {";f", "get_freq:;Frequency: 145000000;RPRT 0\n"},
        {"|f", "get_freq:|Frequency: 145000000|RPRT 0\n"},
        {",m", "get_mode:,Mode: FM,Passband: 15000,RPRT 0\n"},
        {"+s", "get_split_vfo:\nSplit: 0\nTX VFO: VFOA\nRPRT 0\n"},
        {"+F 145000000", "set_freq: 145000000\nRPRT 0\n"},
        {"|F 145000000", "set_freq: 145000000|RPRT 0\n"},
        {";M FM 15000", "set_mode: FM 15000;RPRT 0\n"},
        // The level's value has no label.
        {"+l STRENGTH", "get_level: STRENGTH\n-54\nRPRT 0\n"},
        {",l STRENGTH", "get_level: STRENGTH,-54,RPRT 0\n"},
        {"+_", "get_info:\nInfo: Zelkor receiver\nRPRT 0\n"},
        {";\\get_vfo_info VFOA",
         "get_vfo_info: VFOA;Freq: 145000000;Mode: FM;Width: 15000;Split: 0;SatMode: 0;RPRT 0\n"},
        // Values the daemon always ends with a line break.
        {"+\\get_powerstat", "get_powerstat:\nPower Status: 1\nRPRT 0\n"},
        {";\\get_powerstat", "get_powerstat:;Power Status: 1\nRPRT 0\n"},
        {"|\\get_lock_mode", "get_lock_mode:|Locked: 0\nRPRT 0\n"},
        // No header, no report.
        {"+\\chk_vfo", "ChkVFO: 0\n"},
        {";\\chk_vfo", "ChkVFO: 0\n\n"},
        // Errors keep the header.
        {"+F 1", "set_freq: 1\nRPRT -1\n"},
        {";t", "get_ptt:;RPRT -11\n"},
        {"|l foo", "get_level: foo|RPRT -1\n"},
        {"+\\set_powerstat 0", "set_powerstat: 0\nRPRT -11\n"},
        // Arguments taking the rest of the line keep its spaces.
        {"+b CQ CQ", "send_morse:  CQ CQ\nRPRT -11\n"},
        // Any punctuation naming no command is a separator.
        {"%f", "get_freq:%Frequency: 145000000%RPRT 0\n"},
        {"+;f", "get_freq:;Frequency: 145000000;RPRT 0\n"},
        // Quitting and what is no command have no header.
        {"+q", "RPRT 0\n"},
        {"+\\bogus", "RPRT -11\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        FakeReceiver receiver;
        EXPECT_EQ(Converse(receiver, {std::string(c.line) + "\n"}), c.reply);
    }
}

// One receiver is reused for all prefixes: dump_state does not read the receiver (see the next
// test but two), so the plain text stays the same for every form.
TEST(Session, ExtendedMultiLineBlocksTakeTheSeparatorOnlyAfterTheHeader) {
    FakeReceiver receiver;
    const std::string plain = Converse(receiver, {"\\dump_state\n"});
    for (const char* prefix : {"+", ";", "|", ","}) {
        SCOPED_TRACE(prefix);
        // For "+" the separator is a newline; otherwise it is the prefix character. It appears
        // only once, after "dump_state:", while the plain block keeps its own newlines and is
        // followed by RPRT 0.
        const char separator = *prefix == '+' ? '\n' : *prefix;
        EXPECT_EQ(Converse(receiver, {std::string(prefix) + "\\dump_state\n"}),
                  std::string("dump_state:") + separator + plain + "RPRT 0\n");
    }
}

// Setting code makes the fake fail with that Hamlib code. The reply carries its negative, e.g.
// RIG_EIO gives "RPRT -6" and RIG_ERJCTED "RPRT -9". No value line is printed, though extended
// forms keep their header.
TEST(Session, ReceiverFailuresBecomeNegativeCodes) {
    struct Case {
        const char* line;
        int code;
        const char* reply;
    } cases[] = {
        {"f", RIG_EIO, "RPRT -6\n"},
        {"f", RIG_ETIMEOUT, "RPRT -5\n"},
        {"F 145000000", RIG_EIO, "RPRT -6\n"},
        {"F 145000000", RIG_ERJCTED, "RPRT -9\n"},
        {"+f", RIG_EIO, "get_freq:\nRPRT -6\n"},
        {";F 145000000", RIG_ETIMEOUT, "set_freq: 145000000;RPRT -5\n"},
        {"\\get_vfo_info VFOA", RIG_EIO, "RPRT -6\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        FakeReceiver receiver;
        receiver.code = c.code;
        EXPECT_EQ(Converse(receiver, {std::string(c.line) + "\n"}), c.reply);
    }
}

// chunks are fed in order, as separate reads would arrive. A single-letter command needs no blank
// after it. A command still waiting for its argument takes it from a later line, and a prefix on
// its own line applies to the next command.
TEST(Session, SplitsLinesIntoCommandsAsTheDaemonDoes) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::string replies;
    } cases[] = {
        {"one letter each", {"fmv\n"}, "145000000\nFM\n15000\nVFOA\n"},
        {"spaced", {"f m v\n"}, "145000000\nFM\n15000\nVFOA\n"},
        {"each with its prefix", {"+f +v\n"},
         "get_freq:\nFrequency: 145000000\nRPRT 0\nget_vfo:\nVFO: VFOA\nRPRT 0\n"},
        {"a prefix is for one command", {"+f v\n"},
         "get_freq:\nFrequency: 145000000\nRPRT 0\nVFOA\n"},
        {"arguments, then more", {"F 145000000 f\n"}, "RPRT 0\n145000000\n"},
        {"long names end at a blank", {"\\get_freq\t\\get_vfo\n"}, "145000000\nVFOA\n"},
        {"an argument on a later line", {"F\n", "\n145000000 f\n"}, "RPRT 0\n145000000\n"},
        {"a prefix on a line of its own", {"+\nf\n"}, "get_freq:\nFrequency: 145000000\nRPRT 0\n"},
        {"the rest of the line is one argument", {"b CQ f\nv\n"}, "RPRT -11\nVFOA\n"},
        {"a comment ends the line", {"f#v\nv # f\n"}, "145000000\nVFOA\n"},
        {"a prefix leaves no mode behind", {"+f\nv\n"}, "get_freq:\nFrequency: 145000000\nRPRT 0\nVFOA\n"},
        // The daemon keeps the response mode of chk_vfo for one more command.
        {"chk_vfo lends its mode", {"+\\chk_vfo f f\n"},
         "ChkVFO: 0\nget_freq:\nFrequency: 145000000\nRPRT 0\n145000000\n"},
        {"with its separator", {",\\chk_vfo +f\n"},
         "ChkVFO: 0\n\nget_freq:,Frequency: 145000000,RPRT 0\n"},
        {"and on", {";\\chk_vfo \\chk_vfo f\n"},
         "ChkVFO: 0\n\nChkVFO: 0\n\nget_freq:;Frequency: 145000000;RPRT 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeReceiver receiver;
        EXPECT_EQ(Converse(receiver, c.chunks), c.replies);
    }
}

// Concatenates text times times; a count of zero or less gives an empty string.
std::string Repeat(const std::string& text, int times) {
    std::string out;
    while (times-- > 0) out += text;
    return out;
}

// The limit applies to the line without its ending. A line over it is answered with one RPRT -8
// and then dropped whole, and the lines after it are still answered normally.
TEST(Session, TakesAnyLineEndAndLimitsTheLineItself) {
    // 1 + 1022 + 1 = 1024 bytes: exactly at the limit, since one more 'f' before the newline is
    // refused.
    const std::string kilobyte = "f" + std::string(1022, ' ') + "v";
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::string replies;
    } cases[] = {
        {"LF", {"f\nv\n"}, "145000000\nVFOA\n"},
        {"CRLF", {"f\r\nv\r\n"}, "145000000\nVFOA\n"},
        {"CR", {"f\rv\r"}, "145000000\nVFOA\n"},
        {"CRLF split between chunks", {"f\r", "\nv\r", "\n"}, "145000000\nVFOA\n"},
        {"blank lines get nothing", {"\n\r\n\r\r\nv\n"}, "VFOA\n"},
        {"nothing before the line ends", {"f"}, ""},
        {"a line across chunks", {"F 1450", "00000.00", "0000\nf", "\n"}, "RPRT 0\n145000000\n"},
        {"1 KiB and its CRLF", {kilobyte + "\r\n"}, "145000000\nVFOA\n"},
        {"1 KiB and its CR", {kilobyte + "\r"}, "145000000\nVFOA\n"},
        {"a longer line is refused whole", {kilobyte + "f\nv\n"}, "RPRT -8\nVFOA\n"},
        {"a long line in many chunks",
         {std::string(700, 'F'), std::string(700, '1'), std::string(70000, '2'), "\nf\n"},
         "RPRT -8\n145000000\n"},
        {"a long line that looks like a command", {"F " + std::string(2000, '1') + "\nf\n"},
         "RPRT -8\n145000000\n"},
        {"a long line drops the command waiting for it", {"F\n" + std::string(2000, '1') + "\nf\n"},
         "RPRT -8\n145000000\n"},
        {"endless prefix lines are refused", {Repeat("+\n", 2100), "v\n"}, "RPRT -8\nVFOA\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeReceiver receiver;
        bool open = false;
        EXPECT_EQ(Converse(receiver, c.chunks, &open), c.replies);
        EXPECT_TRUE(open);
        // An overlong line never reaches the receiver as a command.
        for (std::uint32_t khz : receiver.tuned) EXPECT_EQ(khz, 145000u);
    }
}

// One Session is fed all commands at once and run step by step, so NextNeedsReceiver can be
// checked before each RunNext.
TEST(Session, OnlyReceiverCommandsReachTheReceiver) {
    FakeReceiver receiver;
    Session session(receiver);
    const std::string idle =
        "v V VFOA s m M FM 15000 \\get_powerstat l STRENGTH \\chk_vfo \\dump_state 1 _ "
        "\\get_lock_mode \\set_powerstat 1 t x\n";
    session.Feed(idle.data(), idle.size());
    std::string out;
    while (session.HasCommand()) {
        // None of these commands touches the receiver, including \set_powerstat 1 and t, which are
        // answered from the session itself.
        EXPECT_FALSE(session.NextNeedsReceiver());
        session.RunNext(&out);
    }
    EXPECT_EQ(receiver.reads, 0);
    EXPECT_TRUE(receiver.tuned.empty());
    for (const char* line : {"f\n", "F 145000000\n", "\\get_vfo_info VFOA\n"}) {
        SCOPED_TRACE(line);
        session.Feed(line, std::strlen(line));
        ASSERT_TRUE(session.HasCommand());
        EXPECT_TRUE(session.NextNeedsReceiver());
        session.RunNext(&out);
    }
    // Two reads (f and \get_vfo_info) and one tuning of 145000 kHz (F 145000000) show that exactly
    // the three flagged commands used the receiver.
    EXPECT_EQ(receiver.reads, 2);
    EXPECT_EQ(receiver.tuned, std::vector<std::uint32_t>{145000});
}

// RunNext runs one command and appends its reply to out. It returns false once a quit has run,
// after which the session is closed and reports no more commands.
TEST(Session, RunsOneCommandAtATime) {
    FakeReceiver receiver;
    Session session(receiver);
    EXPECT_FALSE(session.HasCommand());
    // 7 is the byte count of "vf\nq\nf\n"; "vf" holds two commands, v then f.
    session.Feed("vf\nq\nf\n", 7);
    std::string out;
    ASSERT_TRUE(session.HasCommand());
    EXPECT_TRUE(session.RunNext(&out));
    EXPECT_EQ(out, "VFOA\n");
    ASSERT_TRUE(session.HasCommand());
    EXPECT_EQ(receiver.reads, 0);
    EXPECT_TRUE(session.RunNext(&out));
    EXPECT_EQ(out, "VFOA\n145000000\n");
    // The q is answered with RPRT 0 and ends the session, so the last f is never run and reads
    // stays at 1, from the f in "vf".
    EXPECT_FALSE(session.RunNext(&out));
    EXPECT_EQ(out, "VFOA\n145000000\nRPRT 0\n");
    EXPECT_TRUE(session.Closed());
    EXPECT_FALSE(session.HasCommand());
    EXPECT_FALSE(session.NextNeedsReceiver());
    EXPECT_FALSE(session.RunNext(&out));
    EXPECT_EQ(receiver.reads, 1);
}

// Everything after the quit is ignored, whether it is on the same line, on the next line or in a
// later chunk. Only the leading f reads the receiver and nothing is tuned.
TEST(Session, NothingAfterQuitIsAnswered) {
    for (const char* quit : {"q", "Q", "+q"}) {
        SCOPED_TRACE(quit);
        FakeReceiver receiver;
        bool open = true;
        EXPECT_EQ(Converse(receiver, {std::string("f ") + quit + " F 7100000\nf\n", "f\n"}, &open),
                  "145000000\nRPRT 0\n");
        EXPECT_FALSE(open);
        EXPECT_TRUE(receiver.tuned.empty());
        EXPECT_EQ(receiver.reads, 1);
    }
}

// Two sessions share one receiver but keep separate input buffers, so the second session's whole
// line does not disturb the first's half-fed "F 7100".
TEST(Session, EachConnectionKeepsItsOwnHalfLine) {
    FakeReceiver receiver;
    Session first(receiver), second(receiver);
    std::string out1, out2;
    FeedAndRun(first, "F 7100", 6, &out1);
    FeedAndRun(second, "v\n", 2, &out2);
    // Completing the first line gives "F 7100000" Hz, which is 7100 kHz, the only tuning recorded.
    FeedAndRun(first, "000\n", 4, &out1);
    EXPECT_EQ(out2, "VFOA\n");
    EXPECT_EQ(out1, "RPRT 0\n");
    EXPECT_EQ(receiver.tuned, std::vector<std::uint32_t>{7100});
}

}  // namespace
}  // namespace zelkor::rigctl
