// The panel's behaviour against the simulated receiver: the link its
// transactions run on, and what the tests read back from it and the dialog.
#pragma once

#include <string>
#include <vector>

#include "panel/events.h"
#include "resources/resource.h"
#include "tests/panel/fake_dialog.h"
#include "tests/support/recording.h"

namespace zelkor::testing {

using Strings = std::vector<std::string>;
using Lines = std::vector<std::wstring>;

// The command bytes of a refresh's reports, in order.
inline const Strings kRefreshReads = {"99", "a2", "a6", "96", "9a", "9d", "66"};

class PanelReceiverTest : public SimulatedReceiverTest {
protected:
    void SetUp() override {
        SimulatedReceiverTest::SetUp();
        link.SetLogView(nullptr);  // the panel registers its own
        g_link = &link;
    }
    // After the panel is done with the link.
    void TearDown() override {
        SimulatedReceiverTest::TearDown();
        g_link = nullptr;
    }
    // The command byte and the first `payload` bytes of every report sent.
    Strings SentHeads(int payload = 0) {
        Strings heads;
        for (const std::string& s : Sent()) heads.push_back(Head(s, 1 + payload));
        return heads;
    }
    // The status log's lines as the dialog shows them.
    static Lines LogLines(FakeDialog& dialog) {
        RecordingLog parsed;
        parsed.Append(dialog.texts[IDC_LOG]);
        return parsed.Lines();
    }
};

}  // namespace zelkor::testing
