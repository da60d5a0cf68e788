#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct CtlRun {
    int exitCode;
    std::string out, err;
};

CtlRun Ctl(const std::string& args) {
    // One file per test process: ctest runs them side by side.
    const std::string errFile =
        ::testing::TempDir() + "ctl-stderr-" + std::to_string(::getpid()) + ".txt";
    // A run that should have stopped and did not ends here, not at ctest's limit.
    const std::string command = "timeout 30 " + std::string(ZELKOR_CTL) + " " + args + " 2>" + errFile;
    CtlRun run{};
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {-1, "", "popen failed"};
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, got);
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(errFile);
    std::stringstream err;
    err << in.rdbuf();
    run.err = err.str();
    std::remove(errFile.c_str());
    return run;
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(ZelkorCtl, UsageErrorsSendNothingAndExit2) {
    struct Case {
        const char* args;
        const char* message;
    } cases[] = {
        {"", "no command"},
        {"frobnicate", "unknown command 'frobnicate'"},
        {"tune 99", "Target frequency must be between 100 and 2500000"},
        {"tune 2500001", "Target frequency must be between 100 and 2500000"},
        {"tune abc", "Target frequency must be between 100 and 2500000"},
        {"tune", "'tune' needs an argument"},
        {"if-gain 60", "'if-gain' takes a number from 0 to 59"},
        {"if-filter 8", "'if-filter' takes a number from 0 to 7"},
        {"lna maybe", "'lna' takes on or off"},
        {"--bogus status", "unknown option"},
        {"serve --port 65536", "'--port' takes a number from 0 to 65535"},
        {"serve --host", "'--host' needs an argument"},
        {"serve --verbose", "'serve' takes --host ADDR, --port N, --idle-limit S, --restore FILE, --log-transactions and --quiet"},
        {"serve --restore", "'--restore' needs an argument"},
        {"serve --log-transactions --quiet", "'--log-transactions' and '--quiet' say opposite things"},
        {"--quiet serve --log-transactions", "'--log-transactions' and '--quiet' say opposite things"},
        {"serve --idle-limit -1", "'--idle-limit' takes seconds from 0 to 86400"},
        {"serve --idle-limit 86401", "'--idle-limit' takes seconds from 0 to 86400"},
        {"serve status", "'serve' takes --host ADDR"},
        {"--device", "'--device' needs an argument"},
        {"--device '' status", "'--device' needs an argument"},
        {"--correction 200.5 tune 145000", "'--correction' takes ppm from -200 to 200 (at most 6 decimals), not '200.5'"},
        {"--correction -201 status", "not '-201'"},
        {"--correction 1e1 status", "not '1e1'"},
        {"--correction status", "not 'status'"},
        {"list 1", "unknown command '1'"},
        // Nothing runs when any part of the line is wrong.
        {"bias-t on tune 99", "Target frequency"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const CtlRun run = Ctl(std::string("--simulate --trace ") + c.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(Count(run.err, "\n"), 1) << "one line, and no trace: nothing was sent";
    }
}

TEST(ZelkorCtl, VersionAndHelpAnswerAloneAndSendNothing) {
    struct Case {
        const char* args;
        const char* start;
    } cases[] = {
        {"--version", "zelkor-ctl " ZELKOR_VERSION "\n"},
        // Asked for among other options, it still wins and nothing is sent.
        {"--simulate --trace --version status", "zelkor-ctl " ZELKOR_VERSION "\n"},
        {"--simulate --trace --help status", "usage: zelkor-ctl "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const CtlRun run = Ctl(c.args);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out.rfind(c.start, 0), 0u) << run.out;
        EXPECT_EQ(run.err, "");
    }
    EXPECT_EQ(Ctl("--version").out, std::string("zelkor-ctl ") + ZELKOR_VERSION + "\n") << "one line";
}

// The simulated receiver picks the band a real one picks; each shows with
// its own label and code, the narrow amateur bands over the wide ones.
TEST(ZelkorCtl, StatusNamesEachRfBandByItsLabelAndCode) {
    struct Case {
        const char* kilohertz;
        const char* line;
    } cases[] = {
        {"100", "RF filter:  150kHz-4MHz (0)\n"},
        {"5000", "RF filter:  4MHz-8MHz (1)\n"},
        {"14200", "RF filter:  8MHz-16MHz (2)\n"},
        {"28500", "RF filter:  16MHz-32MHz (3)\n"},
        {"50100", "RF filter:  32MHz-75MHz (4)\n"},
        {"100000", "RF filter:  75MHz-125MHz (5)\n"},
        {"200000", "RF filter:  125MHz-250MHz (6)\n"},
        {"145000", "RF filter:  144MHz-146MHz (7)\n"},
        {"600000", "RF filter:  420MHz-875MHz (8)\n"},
        {"430000", "RF filter:  430MHz-440MHz (9)\n"},
        {"439999", "RF filter:  430MHz-440MHz (9)\n"},
        {"440000", "RF filter:  420MHz-875MHz (8)\n"},
        {"1296000", "RF filter:  875MHz-1900MHz (10)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kilohertz);
        const CtlRun run = Ctl(std::string("--simulate --quiet tune ") + c.kilohertz + " status");
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find(c.line), std::string::npos) << run.out;
    }
}

TEST(ZelkorCtl, TuneThenStatusShowsTheLogTheTraceAndTheSummary) {
    const CtlRun run = Ctl("--simulate --trace tune 145000 status");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.rfind("HIDOpen of Vid_04d8&Pid_fb31 returns 1\n"
                            "Success, Zelkor found.\n"
                            "HIDSetFreq of 145000 returns 1\n"
                            "Success, Zelkor frequency set.\n"
                            "HIDOpen of Vid_04d8&Pid_fb31 returns 1\n",
                            0),
              0u)
        << run.out;
    EXPECT_EQ(Count(run.out, "HIDReadCommand returns 1\n"), 7);
    EXPECT_NE(run.out.find("Frequency:  145000000 Hz (145000.000 kHz)\n"
                           "RF filter:  144MHz-146MHz (7)\n"
                           "IF filter:  200kHz (0)\n"
                           "Bias-T:     off\n"
                           "LNA:        on\n"
                           "Mixer gain: on\n"
                           "IF gain:    0\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.err.rfind("> 00 65 40 86 a4 08 00", 0), 0u) << run.err;
    // Seven reads in the panel's order after the tune.
    std::string codes;
    std::istringstream lines(run.err);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("> ", 0) == 0) codes += line.substr(5, 2) + " ";
    EXPECT_EQ(codes, "65 99 a2 a6 96 9a 9d 66 ");
}

// The 64 bytes after the report ID: these first, the rest zero.
std::string Report(const std::string& head) {
    std::string line = head;
    for (std::size_t n = (head.size() + 1) / 3; n < 64; ++n) line += " 00";
    return line;
}

// The output reports of a trace, without the "> 00 " in front.
std::vector<std::string> SentReports(const std::string& trace) {
    std::vector<std::string> sent;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("> 00 ", 0) == 0) sent.push_back(line.substr(5));
    return sent;
}

// Each command alone with a value of its own, held against the bytes
// written out here, not against the product's constants: a code swapped
// between two settings, a value sent to the wrong one or a payload in the
// wrong byte order shows, whatever the simulated receiver makes of it.
TEST(ZelkorCtl, EachCommandSendsItsOwnCodeAndValue) {
    const std::string defaults[] = {"IF filter:  200kHz (0)", "Bias-T:     off", "LNA:        on",
                                    "Mixer gain: on", "IF gain:    0"};
    struct Case {
        const char* args;
        std::vector<std::string> sent;
        const char* shown;  // the status line that changed; the others keep their defaults
    } cases[] = {
        {"tune 145000", {"65 40 86 a4 08"}, "Frequency:  145000000 Hz (145000.000 kHz)"},
        {"tune 100", {"65 a0 86 01 00"}, "Frequency:  100000 Hz (100.000 kHz)"},
        {"tune 2500000", {"65 00 f9 02 95"}, "Frequency:  2500000000 Hz (2500000.000 kHz)"},
        {"bias-t on", {"7e 01"}, "Bias-T:     on"},
        {"lna off", {"6e 00"}, "LNA:        off"},
        {"mixer-gain off", {"72 00"}, "Mixer gain: off"},
        {"if-gain 37", {"75 25 00"}, "IF gain:    37"},
        {"if-gain 59", {"75 3b 00"}, "IF gain:    59"},
        {"if-filter 5", {"7a 05"}, "IF filter:  6MHz (5)"},
        {"if-filter 7", {"7a 07"}, "IF filter:  8MHz (7)"},
        {"defaults", {"7a 00", "7e 00", "6e 01", "72 01", "75 00 00"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const CtlRun run = Ctl(std::string("--simulate --trace ") + c.args + " status");
        EXPECT_EQ(run.exitCode, 0) << run.err;
        std::vector<std::string> want;
        for (const std::string& head : c.sent) want.push_back(Report(head));
        for (const char* read : {"99", "a2", "a6", "96", "9a", "9d", "66"}) want.push_back(Report(read));
        EXPECT_EQ(SentReports(run.err), want);
        if (c.shown) {
            EXPECT_NE(run.out.find(std::string(c.shown) + "\n"), std::string::npos) << run.out;
        }
        const std::string changed = c.shown ? std::string(c.shown).substr(0, 5) : "";
        for (const std::string& line : defaults) {
            if (line.compare(0, 5, changed) != 0) {
                EXPECT_NE(run.out.find(line + "\n"), std::string::npos) << "unchanged: " << line << "\n" << run.out;
            }
        }
    }
    const CtlRun reset = Ctl("--simulate --trace bootloader");
    EXPECT_EQ(reset.exitCode, 0);
    EXPECT_EQ(SentReports(reset.err), std::vector<std::string>{Report("ff")});
}

// The acceptance line: 145000 kHz corrected by 10 ppm is 145,001,450 Hz on
// the wire (ea 8b a4 08), and the status divides it back.
TEST(ZelkorCtl, ACorrectionSendsTheCorrectedHertzAndShowsWhatWasAsked) {
    const CtlRun run = Ctl("--simulate --correction 10 --trace tune 145000 status");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("HIDSetFreq of 145001.450 returns 1\nSuccess, Zelkor frequency set.\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Frequency:  145000000 Hz (145000.000 kHz)\nRF filter:  144MHz-146MHz (7)\n"),
              std::string::npos)
        << run.out;
    const std::vector<std::string> sent = SentReports(run.err);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), Report("65 ea 8b a4 08"));
    // The reply to the frequency read, as it crossed the wire: the corrected hertz.
    EXPECT_NE(run.err.find("< 00 66 01 ea 8b a4 08 00"), std::string::npos);
    EXPECT_NE(run.out.find("Success, Zelkor read command, value: 234\n"), std::string::npos);

    // A negative one, and no correction: the plain line and bytes.
    const CtlRun negative = Ctl("--simulate --correction -0.3 --trace tune 145000 status");
    EXPECT_EQ(SentReports(negative.err).front(), Report("65 15 86 a4 08"));
    EXPECT_NE(negative.out.find("HIDSetFreq of 144999.957 returns 1\n"), std::string::npos) << negative.out;
    EXPECT_NE(negative.out.find("Frequency:  145000000 Hz (145000.000 kHz)\n"), std::string::npos);
    const CtlRun none = Ctl("--simulate --correction 0 --trace tune 145000");
    EXPECT_EQ(SentReports(none.err).front(), Report("65 40 86 a4 08"));
    EXPECT_NE(none.out.find("HIDSetFreq of 145000 returns 1\n"), std::string::npos) << none.out;
}

TEST(ZelkorCtl, ListShowsEachReceiverAndDeviceNamesOne) {
    const CtlRun list = Ctl("--simulate --trace list");
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_EQ(list.out, "sim:receiver sim-1 SIM0001\n");
    EXPECT_EQ(list.err, "") << "nothing sent";

    for (const char* name : {"sim:receiver", "sim-1", "SIM0001"}) {
        SCOPED_TRACE(name);
        const CtlRun run = Ctl(std::string("--simulate --device ") + name + " --trace if-gain 12 status list");
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("IF gain:    12\n"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.substr(run.out.size() - 27), "sim:receiver sim-1 SIM0001\n");
        EXPECT_EQ(SentReports(run.err).size(), 8u);
    }

    // Nothing matches: not found, nothing sent, what was looked for and
    // what was found on standard error, exit status 1.
    const std::string found =
        "zelkor-ctl: no receiver matches --device sim-2 (a node, USB location or serial number)\n"
        "zelkor-ctl: found: sim:receiver sim-1 SIM0001\n";
    const CtlRun missing = Ctl("--simulate --device sim-2 --quiet --keep-going --trace tune 145000 status");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err,
              "zelkor-ctl: Error, Zelkor not found: is Zelkor correctly installed?\n" + found +
                  "zelkor-ctl: Error, Zelkor not found: is Zelkor correctly installed?\n")
        << "said once, with the error of each command that failed";
    EXPECT_NE(missing.out.find("Frequency:  unknown\n"), std::string::npos);
    // And in the log, below the line that says it was not found.
    const CtlRun logged = Ctl("--simulate --device sim-2 bias-t on");
    EXPECT_EQ(logged.out,
              "HIDOpen of Vid_04d8&Pid_fb31 returns 0\n"
              "Error, Zelkor not found: is Zelkor correctly installed?\n"
              "No receiver matches --device sim-2 (a node, USB location or serial number); "
              "found: sim:receiver sim-1 SIM0001\n");
    const CtlRun listMissing = Ctl("--simulate --device sim-2 list");
    EXPECT_EQ(listMissing.exitCode, 1);
    EXPECT_EQ(listMissing.out, "");
    EXPECT_EQ(listMissing.err, found);

    // None at all: said on standard error, exit status 1.
    const CtlRun none = Ctl("--simulate bootloader list");
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.err, "zelkor-ctl: no receiver found\n");
}

TEST(ZelkorCtl, SettingsPersistAcrossCommandsInOneRun) {
    const CtlRun run = Ctl("--simulate bias-t on lna off mixer-gain off if-gain 37 if-filter 3 status "
                        "defaults status");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("IF filter:  1536kHz (3)\nBias-T:     on\nLNA:        off\n"
                           "Mixer gain: off\nIF gain:    37\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("IF filter:  200kHz (0)\nBias-T:     off\nLNA:        on\n"
                           "Mixer gain: on\nIF gain:    0\n"),
              std::string::npos);
}

TEST(ZelkorCtl, AbsentReceiverLogsNotFoundAndExits1) {
    // The platform backend on a machine (or test VM) without the receiver.
    const CtlRun run = Ctl("--simulate bootloader status");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("Success, Zelkor reset to bootloader.\n"), std::string::npos);
    EXPECT_EQ(Count(run.out, "HIDOpen of Vid_04d8&Pid_fb31 returns 0\n"
                             "Error, Zelkor not found: is Zelkor correctly installed?\n"),
              7);
    EXPECT_NE(run.out.find("Frequency:  unknown\nRF filter:  unknown\nIF filter:  unknown\n"
                           "Bias-T:     unknown\nLNA:        unknown\nMixer gain: unknown\n"
                           "IF gain:    unknown\n"),
              std::string::npos)
        << "nothing read is shown as a value";
}

TEST(ZelkorCtl, QuietPrintsOnlyResultsAndErrors) {
    const CtlRun found = Ctl("--simulate --quiet tune 145000 status");
    EXPECT_EQ(found.exitCode, 0);
    EXPECT_EQ(found.out.rfind("Frequency:  145000000 Hz (145000.000 kHz)\n", 0), 0u) << found.out;
    EXPECT_EQ(Count(found.out, "\n"), 7);
    EXPECT_EQ(found.err, "");

    const CtlRun absent = Ctl("--simulate --quiet --keep-going bootloader bias-t on status");
    EXPECT_EQ(absent.exitCode, 1);
    EXPECT_EQ(Count(absent.out, "\n"), 7) << absent.out;
    EXPECT_EQ(absent.err,
              "zelkor-ctl: Error, Zelkor not found: is Zelkor correctly installed?\n"
              "zelkor-ctl: Error, Zelkor not found: is Zelkor correctly installed?\n")
        << "once for each command that failed";
}

// ---- Profiles: save, load

std::string TempPath(const std::string& name) {
    return ::testing::TempDir() + "ctl-" + std::to_string(::getpid()) + "-" + name;
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The whole round: every setting away from its power-on value, saved, then
// loaded into a receiver fresh from power-on (a new process), in the
// refresh's order with the frequency last.
TEST(ZelkorCtlProfile, SaveWritesTheSevenAndLoadSendsThemInTheRefreshOrder) {
    const std::string file = TempPath("station.conf");
    const CtlRun saved = Ctl("--simulate --quiet tune 145000 if-filter 5 bias-t on lna off mixer-gain off "
                             "if-gain 37 save " + file);
    EXPECT_EQ(saved.exitCode, 0) << saved.err;
    EXPECT_EQ(ReadFile(file),
              "# Zelkor receiver settings (zelkor-ctl load applies them).\n"
              "# rf-filter follows the frequency: it is shown, never written.\n"
              "rf-filter = 7\n"
              "if-filter = 5\n"
              "bias-t = on\n"
              "lna = off\n"
              "mixer-gain = off\n"
              "if-gain = 37\n"
              "frequency = 145000  # kHz\n");

    const CtlRun loaded = Ctl("--simulate --quiet --trace load " + file + " status");
    EXPECT_EQ(loaded.exitCode, 0) << loaded.err;
    std::vector<std::string> want;
    for (const char* head : {"7a 05", "7e 01", "6e 00", "72 00", "75 25 00", "65 40 86 a4 08", "99", "a2", "a6",
                             "96", "9a", "9d", "66"})
        want.push_back(Report(head));
    EXPECT_EQ(SentReports(loaded.err), want);
    EXPECT_EQ(loaded.out,
              "Frequency:  145000000 Hz (145000.000 kHz)\n"
              "RF filter:  144MHz-146MHz (7)\n"
              "IF filter:  6MHz (5)\n"
              "Bias-T:     on\n"
              "LNA:        off\n"
              "Mixer gain: off\n"
              "IF gain:    37\n");
    std::remove(file.c_str());
}

// A person's file: comments, blank lines, spaces, some keys left out. Only
// the keys given are sent.
TEST(ZelkorCtlProfile, AHandWrittenFileSendsOnlyWhatItGives) {
    const std::string file = TempPath("hand.conf");
    WriteFile(file, "# my station\r\n\n   lna=off   # preamp overloads here\r\n\tif-gain =  5\nrf-filter = 3\n");
    const CtlRun run = Ctl("--simulate --quiet --trace load " + file);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(SentReports(run.err), (std::vector<std::string>{Report("6e 00"), Report("75 05 00")}));
    std::remove(file.c_str());
}

// A bad file is a mistake on the command line: one line naming the file,
// the line and the field, exit 2, and nothing sent, not even the commands
// before it.
TEST(ZelkorCtlProfile, ABadFileNamesTheLineAndSendsNothing) {
    const std::string file = TempPath("bad.conf");
    struct Case {
        const char* text;
        const char* message;  // after "FILE:"
    } cases[] = {
        {"lna = on\nbias-t = off\nif-gain = 60\n", "3: 'if-gain' takes a number from 0 to 59, not '60'"},
        {"if-filter = 8\n", "1: 'if-filter' takes a number from 0 to 7, not '8'"},
        {"rf-filter = 11\n", "1: 'rf-filter' takes a number from 0 to 10, not '11'"},
        {"frequency = 99\n", "1: 'frequency' takes kHz from 100 to 2500000, not '99'"},
        {"frequency = 2500001\n", "1: 'frequency' takes kHz from 100 to 2500000, not '2500001'"},
        {"frequency = 145000 kHz\n", "1: 'frequency' takes kHz from 100 to 2500000, not '145000 kHz'"},
        {"if-gain = -1\n", "1: 'if-gain' takes a number from 0 to 59, not '-1'"},
        {"if-gain = 99999999999\n", "1: 'if-gain' takes a number from 0 to 59, not '99999999999'"},
        {"if-gain =\n", "1: 'if-gain' takes a number from 0 to 59, not ''"},
        {"bias-t = yes\n", "1: 'bias-t' takes on or off, not 'yes'"},
        {"# ok\nvolume = 3\n", "2: unknown key 'volume' (the keys: rf-filter, if-filter, bias-t, lna, mixer-gain, "
                               "if-gain, frequency)"},
        {"lna = on\n\nlna = off\n", "3: 'lna' is given twice (first on line 1)"},
        {"lna on\n", "1: expected 'key = value', not 'lna on'"},
        {"", " no settings in it (lines like 'if-gain = 20')"},
        {"# only a comment\n\n", " no settings in it (lines like 'if-gain = 20')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WriteFile(file, c.text);
        for (const std::string& args : {"load " + file, "bias-t on load " + file + " status", "serve --restore " + file}) {
            SCOPED_TRACE(args);
            const CtlRun run = Ctl("--simulate --trace " + args);
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "zelkor-ctl: " + file + ":" + c.message + "\n");
        }
    }
    std::remove(file.c_str());
    const CtlRun missing = Ctl("--simulate --trace load " + file);
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(missing.err, "zelkor-ctl: " + file + ": No such file or directory\n");
    // Not a profile: too large to be one, and nothing is sent.
    WriteFile(file, std::string(70 * 1024, '#'));
    EXPECT_EQ(Ctl("--simulate --trace load " + file).err, "zelkor-ctl: " + file + ": larger than 64 KiB, not a profile\n");
    std::remove(file.c_str());
    EXPECT_NE(Ctl("--simulate save").err.find("'save' needs an argument"), std::string::npos);
}

// A receiver that is not there: save writes nothing and keeps the file that
// was there; load names the setting that failed and sends nothing after it.
TEST(ZelkorCtlProfile, WithoutTheReceiverSaveKeepsTheOldFileAndLoadStops) {
    const std::string file = TempPath("kept.conf");
    WriteFile(file, "if-gain = 12\n");
    const CtlRun save = Ctl("--simulate --quiet bootloader save " + file);
    EXPECT_EQ(save.exitCode, 1);
    EXPECT_NE(save.err.find("zelkor-ctl: " + file + " not written: not every setting could be read\n"),
              std::string::npos)
        << save.err;
    EXPECT_EQ(ReadFile(file), "if-gain = 12\n");
    EXPECT_EQ(ReadFile(file + ".new"), "") << "nothing left beside it";

    WriteFile(file, "lna = off\nif-gain = 12\nfrequency = 7100\n");
    const CtlRun load = Ctl("--simulate --quiet --trace bootloader load " + file);
    EXPECT_EQ(load.exitCode, 1);
    EXPECT_EQ(SentReports(load.err), std::vector<std::string>{Report("ff")});
    EXPECT_NE(load.err.find("zelkor-ctl: " + file + ": lna was not taken, so nothing after it was sent\n"),
              std::string::npos)
        << load.err;
    std::remove(file.c_str());
}

// As under `set -e`: after a failed command nothing more is sent, and
// standard error names the one that failed and those not run. In the
// simulated receiver's bootloader every later command finds no receiver.
TEST(ZelkorCtl, AFailedCommandStopsTheOnesAfterIt) {
    const std::string notFound = "HIDOpen of Vid_04d8&Pid_fb31 returns 0\n";
    struct Case {
        const char* args;
        int notFoundLines;        // one per transaction that looked for the receiver
        bool statusShown;         // "Frequency:" printed: status ran
        const char* stopLine;     // the last line of standard error, or nullptr for none
    } cases[] = {
        {"bootloader bias-t on status", 1, false,
         "zelkor-ctl: 'bias-t on' failed; not run: status (--keep-going runs them)\n"},
        {"bootloader tune 145000 if-gain 3 lna off save /nonexistent/p", 1, false,
         "zelkor-ctl: 'tune 145000' failed; not run: if-gain 3 lna off save /nonexistent/p (--keep-going runs them)\n"},
        // The port is not opened on a receiver that just failed.
        {"bootloader tune 145000 serve --port 0", 1, false,
         "zelkor-ctl: 'tune 145000' failed; not run: serve (--keep-going runs them)\n"},
        // The last one failed: nothing left out, nothing more to say.
        {"bootloader status", 7, true, nullptr},
        {"--device sim-2 status", 7, true, nullptr},
        {"--keep-going bootloader bias-t on status", 8, true, nullptr},
        {"--keep-going bootloader bias-t off lna on", 2, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const CtlRun run = Ctl(std::string("--simulate ") + c.args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(Count(run.out, notFound), c.notFoundLines) << run.out;
        EXPECT_EQ(run.out.find("Frequency:") != std::string::npos, c.statusShown) << run.out;
        if (c.stopLine) {
            const std::string stop = c.stopLine;
            ASSERT_GE(run.err.size(), stop.size()) << run.err;
            EXPECT_EQ(run.err.substr(run.err.size() - stop.size()), stop) << run.err;
        } else {
            EXPECT_EQ(run.err.find("failed"), std::string::npos) << run.err;
        }
    }
    // Every command succeeding, every one runs.
    const CtlRun fine = Ctl("--simulate --quiet if-gain 3 lna off status");
    EXPECT_EQ(fine.exitCode, 0);
    EXPECT_NE(fine.out.find("LNA:        off\nMixer gain: on\nIF gain:    3\n"), std::string::npos) << fine.out;
    EXPECT_EQ(fine.err, "");
}

}  // namespace
