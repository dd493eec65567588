// Every way an update can fail, reached through the simulated controller: which error the
// state ends in, and what the controller was sent after the fault.
#include "hid/HidCtrl.h"
#include "support/EngineHarness.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

using namespace qvxtest;
using Fault = ControllerModel::Fault;
using Kind = ControllerModel::Fault::Kind;
using Trigger = ControllerModel::Trigger;

namespace
{

// Table-driven failure tests: each FailureCase row arms a fault or a version pair on the simulated
// controller model before it attaches. The parameterized test then drives the component through
// the OK press and, for transfer faults, through Start. It waits for the worker to end and pumps
// lateAnswerMs more. It checks the row's error state, that m_finished stays 0 and progress below
// 1, the command of the last received report, and that no CMD_COMPLETE went out, then runs any row
// check. Further tests cover removal at several points, an update file deleted before Start, and
// duplicated answers, where only an error or a byte-exact transfer passes.
struct FailureCase
{
    // Used as the gtest instance name by the INSTANTIATE lambda and by PrintTo, so each row needs
    // a distinct name made of letters, digits or underscores.
    const char* name;
    // Runs on the model before the controller attaches, so the fault is armed before any exchange
    // takes place.
    std::function<void (ControllerModel&)> setup;
    bool pressStart;  // the fault lies in the transfer, after Start
    // Compared with m_state once the worker has ended and late reports have had lateAnswerMs to
    // arrive.
    int32_t expectedState;
    // Compared with the command byte of the model's last received report, so any request sent
    // after the fault fails the row.
    uint8_t lastCommand;  // the last request the controller received
    // Null means the row has no check beyond the common ones; otherwise it runs last.
    std::function<void (EngineHarness&)> extraCheck = nullptr;
    // The first request goes unanswered, so no answer is due before it: its exchange may wait
    // briefly. Every other exchange waits the program's 10 s.
    bool silentRightAway = false;
};

// Fixes the middle field at 0 and the third at 1, the same form midBlock uses with 100 as the
// middle field for report 100.
Trigger first (uint8_t command)
{
    return { command, 0, 1 };
}

// The closure captures trigger and fault by value, so each table row keeps its own copy after the
// temporaries are gone.
std::function<void (ControllerModel&)> fault (Trigger trigger, Fault f)
{
    return [=] (ControllerModel& model) { model.addFault (trigger, f); };
}

// Replaces both version arrays; the rows use it for out-of-range firmware bytes and incomplete
// system versions, all expected to end in ERR_DEVICE_VERSION.
std::function<void (ControllerModel&)> versions (std::array<uint8_t, 4> firmware,
                                                 std::array<uint8_t, 4> system)
{
    return [=] (ControllerModel& model)
    {
        model.setFirmwareVersion (firmware);
        model.setSystemVersion (system);
    };
}

// An empty list of CMD_CHECKSUM reports shows that the interrupted block was never summed.
void expectNoChecksum (EngineHarness& harness)
{
    EXPECT_TRUE (harness.controller.model.receivedWithCommand (CMD_CHECKSUM).empty());
}

// Counts 2115 CMD_DATA reports as the full first block: a refused or mismatched piece does not
// stop the block, but no checksum may follow it.
void expectWholeFirstBlockSent (EngineHarness& harness)
{
    EXPECT_EQ (harness.controller.model.receivedWithCommand (CMD_DATA).size(), 2115u);
    expectNoChecksum (harness);
}

// Used by mode-query rows to show that a failed mode check stops before the version query is sent.
void expectNoVersionAsked (EngineHarness& harness)
{
    EXPECT_TRUE (harness.controller.model.receivedWithCommand (CMD_GET_VERSION).empty());
}

const Fault silence{ Kind::silence };
const Fault wrongEcho{ Kind::wrongEcho };
// The reason byte goes in the fault's second field; the mode-query rows expect reasons 1 to 4 to
// map to their own ERR_DEVICE_REASON codes, and 5 or 9 to ERR_GENERAL.
Fault error (uint8_t reason)
{
    return { Kind::error, reason };
}
// The controller answers with this code in place of the one the request expects, for example
// ANS_VERSION to the mode query; every such row expects ERR_GENERAL.
Fault answer (uint8_t code)
{
    return { Kind::answerCode, code };
}

// How long after the worker's end a report sent late, or a late answer, still shows.
constexpr int lateAnswerMs = 300;

// Report 100 is a data report in the middle of the first block.
const Trigger midBlock{ CMD_DATA, 100, 1 };

// Fields are positional: name, setup, pressStart, expectedState, lastCommand, then the optional
// extraCheck and silentRightAway. Rows with pressStart false fail during the checks that OK alone
// starts. BlockAnswerTooLate delays the answer by responseTimeoutMs plus lateAnswerMs, so it
// arrives after the exchange has timed out but within the test's pump window.
const FailureCase failureCases[] = {
    // Mode query.
    { "ModeSilent", fault (first (CMD_CHECK_MODE), silence), false, ERR_TIMEOUT, CMD_CHECK_MODE, nullptr,
      true },
    { "ModeReason1", fault (first (CMD_CHECK_MODE), error (1)), false, ERR_DEVICE_REASON1, CMD_CHECK_MODE,
      expectNoVersionAsked },
    { "ModeReason2", fault (first (CMD_CHECK_MODE), error (2)), false, ERR_DEVICE_REASON2, CMD_CHECK_MODE,
      expectNoVersionAsked },
    { "ModeReason3", fault (first (CMD_CHECK_MODE), error (3)), false, ERR_DEVICE_REASON3, CMD_CHECK_MODE },
    { "ModeReason4", fault (first (CMD_CHECK_MODE), error (4)), false, ERR_DEVICE_REASON4, CMD_CHECK_MODE },
    { "ModeReason5", fault (first (CMD_CHECK_MODE), error (5)), false, ERR_GENERAL, CMD_CHECK_MODE },
    { "ModeReason9", fault (first (CMD_CHECK_MODE), error (9)), false, ERR_GENERAL, CMD_CHECK_MODE },
    { "ModeAnsweredWithVersion", fault (first (CMD_CHECK_MODE), answer (ANS_VERSION)), false, ERR_GENERAL,
      CMD_CHECK_MODE },
    { "ModeWrongEcho", fault (first (CMD_CHECK_MODE), wrongEcho), false, ERR_GENERAL, CMD_CHECK_MODE,
      expectNoVersionAsked },

    // Version query.
    { "VersionSilent", fault (first (CMD_GET_VERSION), silence), false, ERR_TIMEOUT, CMD_GET_VERSION },
    { "VersionAnsweredOk", fault (first (CMD_GET_VERSION), answer (ANS_OK)), false, ERR_GENERAL,
      CMD_GET_VERSION },
    { "VersionRefused", fault (first (CMD_GET_VERSION), error (1)), false, ERR_GENERAL, CMD_GET_VERSION },
    { "VersionWrongEcho", fault (first (CMD_GET_VERSION), wrongEcho), false, ERR_GENERAL, CMD_GET_VERSION },
    { "FirmwareYearOver", versions ({ 0x21, 0, 0, 0 }, { '1', '.', '0', '0' }), false, ERR_DEVICE_VERSION,
      CMD_GET_VERSION },
    { "FirmwareSecondByteOver", versions ({ 0x20, 0x51, 0, 0 }, { '1', '.', '0', '0' }), false,
      ERR_DEVICE_VERSION, CMD_GET_VERSION },
    { "FirmwareMonthOver", versions ({ 0x20, 0, 0x13, 0 }, { '1', '.', '0', '0' }), false, ERR_DEVICE_VERSION,
      CMD_GET_VERSION },
    { "FirmwareDayOver", versions ({ 0x20, 0, 0, 0x32 }, { '1', '.', '0', '0' }), false, ERR_DEVICE_VERSION,
      CMD_GET_VERSION },
    { "SystemVersionPartlyUnset", versions ({ 0x20, 0, 0, 0 }, { 0xFF, 0xFF, 0xFF, 0x00 }), false,
      ERR_DEVICE_VERSION, CMD_GET_VERSION },
    { "SystemVersionShort", versions ({ 0x20, 0, 0, 0 }, { '1', '.', '0', 0x00 }), false, ERR_DEVICE_VERSION,
      CMD_GET_VERSION },

    // Start and block header.
    { "StartSilent", fault (first (CMD_START), silence), true, ERR_TIMEOUT, CMD_START },
    { "StartRefused", fault (first (CMD_START), error (1)), true, ERR_GENERAL, CMD_START },
    { "StartAnsweredDone", fault (first (CMD_START), answer (ANS_DONE)), true, ERR_GENERAL, CMD_START },
    { "StartWrongEcho", fault (first (CMD_START), wrongEcho), true, ERR_GENERAL, CMD_START },
    { "BlockSilent", fault (first (CMD_BLOCK), silence), true, ERR_TIMEOUT, CMD_BLOCK },
    { "BlockRefused", fault (first (CMD_BLOCK), error (3)), true, ERR_GENERAL, CMD_BLOCK },
    { "BlockWrongEcho", fault (first (CMD_BLOCK), wrongEcho), true, ERR_GENERAL, CMD_BLOCK },
    { "BlockAnswerTooLate",
      fault (first (CMD_BLOCK), { Kind::delay, 0, EngineHarness::responseTimeoutMs + lateAnswerMs }), true,
      ERR_TIMEOUT, CMD_BLOCK },

    // Data: a refused or mismatched piece lets the block finish, but no byte sum follows.
    { "DataRefusedMidBlock", fault (midBlock, error (1)), true, ERR_GENERAL, CMD_DATA,
      expectWholeFirstBlockSent },
    { "DataWrongEchoMidBlock", fault (midBlock, wrongEcho), true, ERR_GENERAL, CMD_DATA,
      expectWholeFirstBlockSent },
    { "DataSilentMidBlock", fault (midBlock, silence), true, ERR_TIMEOUT, CMD_DATA, expectNoChecksum },
    { "DataSizeRefused", fault (first (CMD_DATA_SIZE), error (1)), true, ERR_GENERAL, CMD_DATA,
      expectWholeFirstBlockSent },
    { "DataSizeSilent", fault (first (CMD_DATA_SIZE), silence), true, ERR_TIMEOUT, CMD_DATA_SIZE,
      expectNoChecksum },

    // Byte sum.
    { "ChecksumReason2", fault (first (CMD_CHECKSUM), error (2)), true, ERR_DEVICE_REASON2, CMD_CHECKSUM },
    { "ChecksumReason3", fault (first (CMD_CHECKSUM), error (3)), true, ERR_GENERAL, CMD_CHECKSUM },
    { "ChecksumReason5", fault (first (CMD_CHECKSUM), error (5)), true, ERR_GENERAL, CMD_CHECKSUM },
    { "ChecksumAnsweredBusy", fault (first (CMD_CHECKSUM), answer (ANS_BUSY1)), true, ERR_GENERAL,
      CMD_CHECKSUM },
    { "ChecksumSilent", fault (first (CMD_CHECKSUM), silence), true, ERR_TIMEOUT, CMD_CHECKSUM },
    { "ChecksumWrongEcho", fault (first (CMD_CHECKSUM), wrongEcho), true, ERR_GENERAL, CMD_CHECKSUM },

    // Status polls.
    { "StatusReason3", fault (first (CMD_GET_STATUS), error (3)), true, ERR_DEVICE_REASON3, CMD_GET_STATUS },
    { "StatusReason4", fault (first (CMD_GET_STATUS), error (4)), true, ERR_DEVICE_REASON4, CMD_GET_STATUS },
    { "StatusReason1", fault (first (CMD_GET_STATUS), error (1)), true, ERR_GENERAL, CMD_GET_STATUS },
    { "StatusReason5", fault (first (CMD_GET_STATUS), error (5)), true, ERR_GENERAL, CMD_GET_STATUS },
    { "StatusAnsweredOk", fault (first (CMD_GET_STATUS), answer (ANS_OK)), true, ERR_GENERAL,
      CMD_GET_STATUS },
    { "StatusSilent", fault (first (CMD_GET_STATUS), silence), true, ERR_TIMEOUT, CMD_GET_STATUS },
    { "StatusWrongEcho", fault (first (CMD_GET_STATUS), wrongEcho), true, ERR_GENERAL, CMD_GET_STATUS },

    // The controller leaves: nothing is sent after it, and nothing replaces the error.
    { "RemovedAtStart", fault (first (CMD_START), { Kind::removal }), true, ERR_REMOVED, CMD_START },
    { "RemovedAtBlock", fault (first (CMD_BLOCK), { Kind::removal }), true, ERR_REMOVED, CMD_BLOCK },
    { "RemovedMidBlock", fault (midBlock, { Kind::removal }), true, ERR_REMOVED, CMD_DATA, expectNoChecksum },
    { "RemovedAtChecksum", fault (first (CMD_CHECKSUM), { Kind::removal }), true, ERR_REMOVED, CMD_CHECKSUM },
    { "RemovedWhilePolling", fault ({ CMD_GET_STATUS, 0, -1 }, { Kind::removal }), true, ERR_REMOVED,
      CMD_GET_STATUS },
    // The completion report cannot go out, though the controller stays: no completion. The 16th
    // status poll is the last block's.
    { "CompletionReportRefused",
      fault ({ CMD_GET_STATUS, 0, 1, 15 }, { Kind::refuseWritesAfterAnswer, 0, 0, EPIPE }), true, ERR_TIMEOUT,
      CMD_GET_STATUS, [] (EngineHarness& harness) { EXPECT_EQ (harness.controller.failedWrites(), 1); } },
    // During the device checks the state is still the language screen's: the exchange times out.
    { "RemovedDuringChecks", fault (first (CMD_GET_VERSION), { Kind::removal }), false, ERR_TIMEOUT,
      CMD_GET_VERSION },
};

// Empty fixture that binds FailureCase as the parameter type for TEST_P.
struct UpdateFailure : testing::TestWithParam<FailureCase>
{
};

// gtest finds this by argument-dependent lookup and prints a row by its name, rather than by the
// raw bytes of a struct that holds std::function members.
void PrintTo (const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

}  // namespace

TEST_P (UpdateFailure, EndsInItsErrorAndSendsNothingAfter)
{
    const auto& row = GetParam();
    EngineHarness harness;
    // The update file is written before the fault is armed and before the component exists.
    harness.writeUpdateFile();
    // Must precede attach(), so the fault is already in place when the first request arrives.
    row.setup (harness.controller.model);
    harness.controller.attach();

    // Set before the component is created and OK is pressed, so the shorter wait covers the very
    // first exchange.
    if (row.silentRightAway)
        harness.expectSilence();

    auto& component = harness.createComponent();
    // Leaves the language screen and starts the device checks; rows without pressStart fail within
    // these checks.
    harness.pressOk();

    if (row.pressStart)
    {
        // ASSERT so that a row whose checks fail unexpectedly stops here instead of pressing Start
        // in the wrong state.
        ASSERT_TRUE (harness.waitForState (STATE_READY));
        harness.pressStart();
    }

    ASSERT_TRUE (harness.waitForWorkerEnd());
    pumpFor (lateAnswerMs);  // anything sent late would show now

    // describe() adds the harness's view to the failure message.
    EXPECT_EQ (component.m_state.load(), row.expectedState) << harness.describe();
    // A failed update must show neither completion nor full progress.
    EXPECT_EQ (component.m_finished.load(), 0);
    EXPECT_LT (component.m_progress.load(), 1.0);

    const auto received = harness.controller.model.received();
    // ASSERT guards the call to back() on the next line.
    ASSERT_FALSE (received.empty());
    EXPECT_EQ (received.back()[Report::command], row.lastCommand);
    // Whatever the fault, the completion request must never reach the controller.
    EXPECT_TRUE (harness.controller.model.receivedWithCommand (CMD_COMPLETE).empty());

    if (row.extraCheck)
        row.extraCheck (harness);
}

// Names each instance after its row, for example
// AllFaults/UpdateFailure.EndsInItsErrorAndSendsNothingAfter/ModeSilent.
INSTANTIATE_TEST_SUITE_P (AllFaults, UpdateFailure, testing::ValuesIn (failureCases),
                          [] (const testing::TestParamInfo<FailureCase>& info)
                          { return std::string (info.param.name); });

TEST (UpdateRemoval, OnTheVersionScreenStopsTheWorkerAndSendsNothing)
{
    EngineHarness harness;
    auto& component = harness.start();
    ASSERT_TRUE (harness.toVersionScreen());
    // Snapshot of the report count; removal must leave it unchanged through the worker's end.
    const auto sent = harness.controller.model.received().size();

    harness.controller.remove();
    // The state must reach ERR_REMOVED first, then the worker must end.
    ASSERT_TRUE (harness.waitForState (ERR_REMOVED));
    ASSERT_TRUE (harness.waitForWorkerEnd());

    EXPECT_EQ (harness.controller.model.received().size(), sent);
    EXPECT_EQ (component.m_state.load(), ERR_REMOVED);
}

TEST (UpdateRemoval, AfterTheEndChangesNothing)
{
    struct Case
    {
        const char* name;
        std::function<void (ControllerModel&)> setup;
        int32_t finalState;
    };

    // One run ends complete and one ends in a checksum error; in both, a later removal must keep
    // the final state.
    const Case cases[] = {
        { "complete", [] (ControllerModel&) {}, STATE_COMPLETE },
        { "failed", fault (first (CMD_CHECKSUM), error (2)), ERR_DEVICE_REASON2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineHarness harness;
        // The same four bytes go to the model and to start().
        harness.controller.model.setFirmwareVersion ({ 0x20, 0x19, 0x05, 0x31 });
        c.setup (harness.controller.model);
        auto& component = harness.start ({ 0x20, 0x19, 0x05, 0x31 });
        harness.runWholeUpdate();
        ASSERT_EQ (component.m_state.load(), c.finalState);

        harness.controller.remove();
        // Waits until HidCtrl has seen the removal, then pumps 50 ms so that any reaction to it
        // would show.
        ASSERT_TRUE (pumpUntil ([&] { return component.m_pHidCtrl->m_connected.load() == 0; }));
        pumpFor (50);

        EXPECT_EQ (component.m_state.load(), c.finalState);
    }
}

// The component is created without pressing OK, so the removal happens while the state is still
// STATE_INIT.
TEST (UpdateRemoval, OnTheLanguageScreenChangesNothing)
{
    EngineHarness harness;
    harness.controller.attach();
    auto& component = harness.createComponent();

    harness.controller.remove();
    ASSERT_TRUE (pumpUntil ([&] { return component.m_pHidCtrl->m_connected.load() == 0; }));
    pumpFor (50);

    EXPECT_EQ (component.m_state.load(), STATE_INIT);
}

TEST (UpdateFile, ThatCannotBeOpenedForABlockIsAFileOpenError)
{
    EngineHarness harness;
    auto& component = harness.start();
    // A copy of the File, taken before it is deleted.
    const auto file = harness.updateFile;
    ASSERT_TRUE (harness.toVersionScreen());

    ASSERT_TRUE (file.deleteFile());
    // The block header still goes out; the file is opened for that block, so CMD_BLOCK is the last
    // request and the state is ERR_FILE_OPEN.
    harness.pressStart();
    ASSERT_TRUE (harness.waitForWorkerEnd());

    EXPECT_EQ (component.m_state.load(), ERR_FILE_OPEN);
    EXPECT_EQ (harness.controller.model.received().back()[Report::command], CMD_BLOCK);
}

TEST (UpdateDuplicatedAnswers, NeverPassForASuccessfulUpdate)
{
    // A second answer may merge with the first, or be taken for the next request's; the echo
    // test and the answer codes are the only guards. Either the update ends in an error, or the
    // controller holds exactly the file.
    EngineHarness harness;
    // Duplicates are armed on block headers and status polls, using the same trigger form as
    // RemovedWhilePolling.
    harness.controller.model.addFault ({ CMD_BLOCK, 0, -1 }, { Kind::duplicate });
    harness.controller.model.addFault ({ CMD_GET_STATUS, 0, -1 }, { Kind::duplicate });
    auto& component = harness.start();

    harness.runWholeUpdate();

    const auto state = component.m_state.load();
    // The state is printed in hex when the assertion fails.
    ASSERT_TRUE (state == STATE_COMPLETE || UpdState::isError (state)) << std::hex << state;

    if (state == STATE_COMPLETE)
    {
        const auto& file = harness.fileContents;
        const auto memory = harness.controller.model.memory();
        const auto* bytes = static_cast<const uint8_t*> (file.getData());
        // Two ranges are compared at the same offsets: bytes 0 to 0x1CE000, and 0x1D0000 to
        // 0x1E0000. The 0x2000 bytes between them are not checked.
        EXPECT_TRUE (std::equal (bytes, bytes + 0x1CE000, memory.begin()));
        EXPECT_TRUE (std::equal (bytes + 0x1D0000, bytes + 0x1E0000, memory.begin() + 0x1D0000));
    }
}
