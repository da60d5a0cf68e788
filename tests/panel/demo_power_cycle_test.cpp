/*
 * Tests DemoPowerCycle on a hand-driven clock. ManualLoop is handed to it as its RunLater, keeps
 * each delayed task with an absolute due time, and runs those tasks only when a test calls
 * AdvanceTo. The tests step the clock to the millisecond around each expected moment to pin down
 * when the simulated receiver appears, leaves and returns, and they count the notices the cycle
 * reports through its callback.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "panel/demo_power_cycle.h"

namespace zelkor::testing {
namespace {

// An event loop whose clock moves only when told to.
class ManualLoop {
public:
    DemoPowerCycle::RunLater Runner() {
        return [this](int delayMs, std::function<void()> task) {
            // The due time is absolute (now_ plus the delay), and next_ numbers each task so that
            // tasks due at the same moment run in the order they were queued.
            tasks_.push_back(Task{now_ + delayMs, next_++, std::move(task)});
        };
    }
    // Runs, in time order, every task due by `ms`, those they queue included.
    void AdvanceTo(int ms) {
        for (;;) {
            const auto due = std::min_element(tasks_.begin(), tasks_.end(), [](const Task& a, const Task& b) {
                return a.at != b.at ? a.at < b.at : a.order < b.order;
            });
            if (due == tasks_.end() || due->at > ms) break;
            now_ = due->at;
            // The task is moved out and erased before it runs because it may queue another task,
            // which could reallocate tasks_ and leave `due` dangling.
            const std::function<void()> task = std::move(due->run);
            tasks_.erase(due);
            task();
        }
        now_ = ms;
    }
    std::size_t Pending() const { return tasks_.size(); }

private:
    struct Task {
        int at;
        int order;
        std::function<void()> run;
    };
    std::vector<Task> tasks_;
    int now_ = 0;
    int next_ = 0;
};

class DemoPowerCycleTest : public ::testing::Test {
protected:
    std::unique_ptr<DemoPowerCycle> Start(bool unplugged) {
        // With DemoTiming{50, 300} the tests expect an unplugged receiver to appear at 50 ms and a
        // departed one to return 300 ms after its departure is handled, that is, at 350.
        return std::make_unique<DemoPowerCycle>(sim, loop.Runner(), [this] { ++notices; }, unplugged,
                                                DemoTiming{50, 300});
    }

    SimulatedHid sim;
    ManualLoop loop;
    int notices = 0;
};

TEST_F(DemoPowerCycleTest, PlugsInLateThenReturnsAPowerCycleAfterLeaving) {
    const auto cycle = Start(true);
    EXPECT_FALSE(sim.Present());
    loop.AdvanceTo(49);
    EXPECT_FALSE(sim.Present());
    loop.AdvanceTo(50);
    EXPECT_TRUE(sim.Present());
    EXPECT_EQ(notices, 1);

    // The receiver leaves inside an exchange: the panel hears of it from
    // the loop, and the return is timed from then.
    sim.SetPresent(false);
    EXPECT_EQ(notices, 1);
    loop.AdvanceTo(50);
    EXPECT_EQ(notices, 2);
    loop.AdvanceTo(349);
    EXPECT_FALSE(sim.Present());
    loop.AdvanceTo(350);
    EXPECT_TRUE(sim.Present());
    EXPECT_EQ(notices, 3);
    EXPECT_EQ(loop.Pending(), 0u);
}

TEST_F(DemoPowerCycleTest, PluggedInFromTheStartAndSilentOnceGone) {
    auto cycle = Start(false);
    EXPECT_TRUE(sim.Present());
    EXPECT_EQ(loop.Pending(), 0u);
    cycle.reset();
    sim.SetPresent(false);
    sim.SetPresent(true);
    EXPECT_EQ(loop.Pending(), 0u);
    EXPECT_EQ(notices, 0);
}

}  // namespace
}  // namespace zelkor::testing
