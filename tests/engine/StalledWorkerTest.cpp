// A worker held in a call of the system for longer than a stop waits for it (a read of the update
// file that stalls): the stop returns without it and the worker is never killed; once the call
// returns, the worker ends by itself, sending nothing and writing nothing more into the state.
#include "support/EngineHarness.h"
#include "support/MessageLoop.h"
#include "support/StallingReads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <iostream>
#include <memory>
#include <ostream>

using namespace qvxtest;

namespace
{

// Where the first image's third block lies in the update file.
constexpr off_t thirdBlockOffset = 0x40000;

struct StopCase
{
    const char* name;
    /** Stops the worker as the program does; says what went wrong, if anything. */
    std::function<testing::AssertionResult (EngineHarness&, const std::atomic<int>& redraws)> stop;
    /** The state once the stop has returned, and ever after. */
    int32_t state;
};

void PrintTo (const StopCase& c, std::ostream* os)
{
    *os << c.name;
}

testing::AssertionResult removeTheController (EngineHarness& harness, const std::atomic<int>& redraws)
{
    const auto redrawsBefore = redraws.load();
    harness.controller.remove();

    // The loop looks between events: once the state shows, the removal's handling has returned,
    // its wait for the worker included.
    if (const auto removed = harness.waitForState (ERR_REMOVED); !removed)
        return removed;

    if (redraws.load() == redrawsBefore)
        return testing::AssertionFailure() << "the error screen was not asked for";

    return testing::AssertionSuccess();
}

testing::AssertionResult quit (EngineHarness& harness, const std::atomic<int>&)
{
    if (harness.component->stopWorker())
        return testing::AssertionFailure() << "the stop says the worker has ended";

    return testing::AssertionSuccess();
}

// Cancel or Close: the abort report shares the worker's buffers and link, so a worker still in
// its call keeps it from going out, and the quit goes on at once.
testing::AssertionResult cancel (EngineHarness& harness, const std::atomic<int>&)
{
    // Shared: a wait that goes on ends after this has returned.
    const auto waitEnded = std::make_shared<bool> (false);
    harness.component->offerAbortReport ([waitEnded] { *waitEnded = true; });

    if (!*waitEnded)
        return testing::AssertionFailure() << "the abort's wait goes on: its report went out";

    return testing::AssertionSuccess();
}

const StopCase stopCases[] = {
    { "TheControllersRemoval", removeTheController, ERR_REMOVED },
    { "AQuit", quit, STATE_DATA },
    { "Cancel", cancel, STATE_DATA },
};

struct StalledWorker : testing::TestWithParam<StopCase>
{
};

}  // namespace

TEST_P (StalledWorker, IsNotWaitedForLongerThanTheStopsTimeAndEndsByItselfSendingNothing)
{
    const auto& row = GetParam();
    std::atomic<int> redraws{ 0 };
    EngineHarness harness;
    harness.writeUpdateFile();
    harness.controller.attach();
    harness.component = std::make_unique<UpdateEngine> (harness.settings, [&redraws] { ++redraws; });
    auto& engine = *harness.component;

    StallingReads stall (harness.updateFile, thirdBlockOffset);
    harness.pressOk();
    ASSERT_TRUE (harness.waitForState (STATE_READY));
    harness.pressStart();
    ASSERT_TRUE (pumpUntil ([&] { return stall.isHolding(); }, 120000))
        << "the third block was never read: " << harness.describe();
    const auto sent = harness.controller.model.received().size();

    const auto stopped = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (row.stop (harness, redraws));
    const auto returned = juce::Time::getMillisecondCounterHiRes();

    // The read is held until the test lets it go: the stop returned without the worker.
    EXPECT_TRUE (stall.isHolding()) << "the read ended before the stop returned";
    EXPECT_TRUE (engine.isThreadRunning());
    EXPECT_EQ (engine.m_state.load(), row.state) << harness.describe();
    std::cout << row.name << ": the stop returned after " << juce::roundToInt (returned - stopped)
              << " ms with the worker still in its read" << std::endl;

    stall.release();
    ASSERT_TRUE (harness.waitForWorkerEnd());
    pumpFor (300);  // anything sent late would show now

    EXPECT_EQ (engine.m_state.load(), row.state) << harness.describe();
    EXPECT_EQ (harness.controller.model.received().size(), sent) << harness.describe();
    EXPECT_EQ (harness.controller.failedWrites(), 0);
    EXPECT_EQ (engine.m_finished.load(), 0);
}

INSTANTIATE_TEST_SUITE_P (Stops, StalledWorker, testing::ValuesIn (stopCases),
                          [] (const testing::TestParamInfo<StopCase>& info)
                          { return std::string (info.param.name); });
