/*
 * Implements the recording fixtures: log text split into lines, a pause function that records
 * rather than sleeps, and the wire trace filtered down to output reports.
 */
#include "tests/support/recording.h"

#include "device/pause.h"
#include "device/report.h"

namespace zelkor::testing {

std::vector<std::string> g_events;

// "a\r\nb" gives {"a","b"}; a trailing "\r\n" adds a final empty line, and empty text gives none.
std::vector<std::wstring> RecordingLog::Lines() const {
    std::vector<std::wstring> lines;
    if (text_.empty()) return lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text_.find(L"\r\n", start);
        lines.push_back(text_.substr(start, end - start));
        if (end == std::wstring::npos) break;
        start = end + 2;
    }
    return lines;
}

// Keeps the previous pause function so TearDown can restore it.
void SimulatedReceiverTest::SetUp() {
    g_events.clear();
    previousPause_ = SetPauseFunction(
        [](unsigned ms) { g_events.push_back("pause " + std::to_string(ms)); });
    link.SetLogView(&log);
}

void SimulatedReceiverTest::TearDown() {
    link.Settle();
    link.SetLogView(nullptr);
    SetPauseFunction(previousPause_);
}

std::vector<std::string> SimulatedReceiverTest::Sent() {
    link.Settle();
    std::vector<std::string> sent;
    for (const std::string& event : g_events)
        if (event.rfind("> ", 0) == 0) sent.push_back(event.substr(5));
    return sent;
}

std::string SimulatedReceiverTest::Head(const std::string& reportLine, int count) {
    // Each byte takes three characters ("xx "), so count*3-1 drops the trailing blank: a count of
    // 2 gives "65 40".
    return reportLine.substr(0, static_cast<std::size_t>(count) * 3 - 1);
}

}  // namespace zelkor::testing
