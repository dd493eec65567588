/*
 * Tests HidCtrl against the simulated HID backend: each test attaches simulated controllers, links
 * the shared `ctrl` to a RecordingHidHandler with `initialize`, then runs the message loop with
 * `pumpFor` or `pumpUntil` so that the link's news of matchings, removals and input reaches the
 * owner. The link's state is read straight from its members, such as `m_connected`, `m_version`,
 * `m_recvBuffer` and `m_recvLength`, at the moment the owner is called as well as afterwards.
 * Sends go through `sendData` and are checked on the simulated device's output reports, failure
 * counts and standard error. `initialize` comes first in every test, and `ctrl`'s destructor runs
 * `finalize` again at the end.
 */
#include "hid/HidCtrl.h"
#include "hid/HidUtil.h"
#include "support/MessageLoop.h"
#include "support/RecordingHidHandler.h"
#include "support/SimulatedHid.h"
#include "support/StderrCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

using qvxtest::RecordingHidHandler;
using qvxtest::SimulatedHid;

namespace
{

struct HidCtrlTest : testing::Test
{
    // Builds a report of `length` bytes, all `fill` but the first: answer (0xF0, 4, 1) gives F0 01
    // 01 01. `length` must be at least 1, since byte 0 is written whatever the length.
    static std::vector<uint8_t> answer (uint8_t first, size_t length, uint8_t fill)
    {
        std::vector<uint8_t> bytes (length, fill);
        bytes[0] = first;
        return bytes;
    }

    RecordingHidHandler owner;
    HidCtrl ctrl{ SimulatedHid::backend() };
    // Brace initialisation zeroes the other 62 bytes, so every send is F0 01 followed by zeros,
    // and the whole 64 bytes are compared where the device receives them.
    unsigned char request[64] = { 0xF0, 0x01 };
};

}  // namespace

TEST_F (HidCtrlTest, AControllerPresentAtTheStartIsReportedByTheResultOnly)
{
    // The tests expect the hex digits of the version to be read as a decimal number: 0x0123 gives
    // 123, 0x0241 gives 241, and 0x0300 gives 300.
    SimulatedHid::attachController (0x0123);
    EXPECT_EQ (ctrl.initialize (&owner, 1), 1);
    EXPECT_EQ (ctrl.m_connected, 1);
    EXPECT_EQ (ctrl.m_version, 123);
    EXPECT_EQ (ctrl.m_pHandler, &owner);
    EXPECT_NE (ctrl.m_pHidUtil, nullptr);

    // Gives any queued notification time to arrive: a controller that is already there is reported
    // only by `initialize`'s result, never as a matching.
    qvxtest::pumpFor (20);
    EXPECT_EQ (owner.matchings, 0);
}

TEST_F (HidCtrlTest, AControllerPluggedInLaterIsAnnouncedOnce)
{
    // With no controller, the result is 0 and sends fail, but the owner stays linked so that a
    // controller attached later is announced.
    EXPECT_EQ (ctrl.initialize (&owner, 1), 0);
    EXPECT_EQ (ctrl.m_connected, 0);
    EXPECT_FALSE (ctrl.sendData (request, 64));

    SimulatedHid::attachController (0x0241);
    ASSERT_TRUE (qvxtest::pumpUntil ([&] { return owner.matchings == 1; }));
    // After the first matching, a further 20 ms would let a second announcement show.
    qvxtest::pumpFor (20);
    EXPECT_EQ (owner.matchings, 1);
    EXPECT_EQ (ctrl.m_connected, 1);
    EXPECT_EQ (ctrl.m_version, 241);
    EXPECT_EQ (ctrl.m_recvLength, 0u);
}

TEST_F (HidCtrlTest, AnAnswerIsPassedOnWithItsLength)
{
    auto controller = SimulatedHid::attachController();
    ASSERT_EQ (ctrl.initialize (&owner, 1), 1);

    // This first answer fills the whole buffer with 0xAA after F0, so the shorter answer below can
    // be seen to leave bytes 10 to 63 as they were.
    ASSERT_TRUE (controller->sendInputReport (answer (0xF0, 64, 0xAA)));
    ASSERT_TRUE (qvxtest::pumpUntil ([&] { return owner.inputArguments.size() == 1; }));
    EXPECT_EQ (ctrl.m_recvLength, 64u);

    // The owner sees the new answer already in place; bytes past it keep what they held.
    const auto shortAnswer = answer (0xF1, 10, 0x55);
    bool inPlace = false;
    // This runs inside the input notification, so `inPlace` records whether the length and bytes
    // were stored before the owner was called.
    owner.onInput = [&]
    { inPlace = ctrl.m_recvLength == 10 && std::memcmp (ctrl.m_recvBuffer, shortAnswer.data(), 10) == 0; };
    ASSERT_TRUE (controller->sendInputReport (shortAnswer));
    ASSERT_TRUE (qvxtest::pumpUntil ([&] { return owner.inputArguments.size() == 2; }));
    EXPECT_TRUE (inPlace);
    // `inputArguments` records the argument each input notification carried, and both are 0.
    EXPECT_EQ (owner.inputArguments, (std::vector<int>{ 0, 0 }));
    // Only the received length is copied: the tail of the earlier 64-byte answer stays in the
    // buffer.
    EXPECT_EQ (ctrl.m_recvBuffer[10], 0xAA);
    EXPECT_EQ (ctrl.m_recvBuffer[63], 0xAA);
}

TEST_F (HidCtrlTest, RemovalClearsTheLinkBeforeTheOwnerHearsAndStopsSends)
{
    auto controller = SimulatedHid::attachController();
    ASSERT_EQ (ctrl.initialize (&owner, 1), 1);
    ASSERT_TRUE (controller->sendInputReport (answer (0xF0, 64, 0x77)));
    ASSERT_TRUE (qvxtest::pumpUntil ([&] { return owner.inputArguments.size() == 1; }));

    bool clearedFirst = false;
    // This checks the link as the owner hears of the removal: connected, version and length at
    // zero, the whole buffer cleared of the earlier 0x77 bytes, and a send refused.
    owner.onRemoval = [&]
    {
        const bool bufferZero = std::all_of (std::begin (ctrl.m_recvBuffer), std::end (ctrl.m_recvBuffer),
                                             [] (auto b) { return b == 0; });
        clearedFirst = ctrl.m_connected == 0 && ctrl.m_version == 0 && ctrl.m_recvLength == 0 && bufferZero &&
                       !ctrl.sendData (request, 64);
    };
    controller->remove();
    ASSERT_TRUE (qvxtest::pumpUntil ([&] { return owner.removals == 1; }));
    EXPECT_TRUE (clearedFirst);
    EXPECT_FALSE (ctrl.sendData (request, 64));
    // No report reached the device, since the only send came after the removal.
    EXPECT_TRUE (controller->outputReports().empty());

    // Until a controller is attached again.
    auto next = SimulatedHid::attachController (0x0300);
    ASSERT_TRUE (qvxtest::pumpUntil ([&] { return owner.matchings == 1; }));
    EXPECT_EQ (ctrl.m_version, 300);
    EXPECT_TRUE (ctrl.sendData (request, 64));
    ASSERT_TRUE (next->waitForOutputReports (1, 5000));
    EXPECT_EQ (next->outputReports()[0].bytes, std::vector<uint8_t> (request, request + 64));
}

TEST_F (HidCtrlTest, FinalizeDeletesTheUtilityObjectOnceAndTheOwnerHearsNothingMore)
{
    auto controller = SimulatedHid::attachController();
    ASSERT_EQ (ctrl.initialize (&owner, 1), 1);
    // `finalize` drops the handler and the HidUtil object, and the check below shows that
    // HidUtil's static instance pointer is cleared with it.
    ctrl.finalize();
    EXPECT_EQ (ctrl.m_pHandler, nullptr);
    EXPECT_EQ (ctrl.m_pHidUtil, nullptr);
    EXPECT_EQ (HidUtil::m_pinstance, nullptr);
    EXPECT_EQ (ctrl.m_connected, 1);  // kept, as the owner may still read it
    EXPECT_FALSE (ctrl.sendData (request, 64));

    controller->remove();
    SimulatedHid::attachController();
    // After `finalize`, a removal and a new controller within 50 ms reach the owner by neither
    // callback.
    qvxtest::pumpFor (50);
    EXPECT_EQ (owner.removals + owner.matchings, 0);
    // The destructor runs finalize again: a second delete would show under the sanitizers.
}

TEST_F (HidCtrlTest, ASecondLinkIsRefusedAndTheFirstKeepsItsController)
{
    auto controller = SimulatedHid::attachController();
    ASSERT_EQ (ctrl.initialize (&owner, 1), 1);

    RecordingHidHandler otherOwner;
    {
        // A second HidCtrl on the same backend, while `ctrl` holds the controller, gets neither a
        // utility object nor a handler. It goes out of scope here, so its `finalize` and
        // destructor have both run before `ctrl` is checked again.
        HidCtrl other (SimulatedHid::backend());
        EXPECT_EQ (other.initialize (&otherOwner, 1), 0);
        EXPECT_EQ (other.m_pHidUtil, nullptr);
        EXPECT_EQ (other.m_pHandler, nullptr);
        EXPECT_FALSE (other.sendData (request, 64));
        other.finalize();
    }

    // The first link still works both ways: its output arrives, and a 4-byte answer and the
    // removal reach only its own owner.
    EXPECT_TRUE (ctrl.sendData (request, 64));
    ASSERT_TRUE (controller->waitForOutputReports (1, 5000));
    ASSERT_TRUE (controller->sendInputReport (answer (0xF0, 4, 1)));
    ASSERT_TRUE (qvxtest::pumpUntil ([&] { return owner.inputArguments.size() == 1; }));
    controller->remove();
    ASSERT_TRUE (qvxtest::pumpUntil ([&] { return owner.removals == 1; }));
    EXPECT_EQ (otherOwner.removals + otherOwner.matchings, 0);
    EXPECT_TRUE (otherOwner.inputArguments.empty());
}

TEST_F (HidCtrlTest, ANodeThatCannotBeOpenedIsReportedOnceAndSendsFail)
{
    auto controller = SimulatedHid::attachController();
    // Only the next open fails, with the given errno. `initialize` still returns 1, since a
    // controller is present, but it never becomes usable.
    controller->failNextOpen (EACCES);

    qvxtest::StderrCapture stderrCapture;
    EXPECT_EQ (ctrl.initialize (&owner, 1), 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE (ctrl.sendData (request, 64));

    // Three sends fail, yet the message is written once: strerror's text for EACCES, followed by
    // the hint about the rule file.
    EXPECT_EQ (stderrCapture.text(),
               "Cannot open the HID device simulated:" + controller->id() +
                   ": Permission denied\n"
                   "The udev rule packaging/70-qvx720.rules gives the user at the seat access to the "
                   "controller: install it into /etc/udev/rules.d, then plug the controller in again (see "
                   "README).\n");
    // No open succeeded, so the device never counted one.
    EXPECT_EQ (controller->openCount(), 0);
}

TEST_F (HidCtrlTest, ANodeThatCannotBeOpenedForAnotherReasonDoesNotPointAtTheRule)
{
    auto controller = SimulatedHid::attachController();
    controller->failNextOpen (EBUSY);

    qvxtest::StderrCapture stderrCapture;
    EXPECT_EQ (ctrl.initialize (&owner, 1), 1);
    EXPECT_FALSE (ctrl.sendData (request, 64));

    // For EBUSY the first line is the same, but no hint follows: the hint is given for a
    // permission error only.
    EXPECT_EQ (stderrCapture.text(),
               "Cannot open the HID device simulated:" + controller->id() + ": Device or resource busy\n");
}

TEST_F (HidCtrlTest, AFailedWriteIsReportedOnceWithItsReason)
{
    auto controller = SimulatedHid::attachController();
    ASSERT_EQ (ctrl.initialize (&owner, 1), 1);
    // One send that goes through first shows that the link worked before the fault.
    ASSERT_TRUE (ctrl.sendData (request, 64));
    ASSERT_TRUE (controller->waitForOutputReports (1, 10000));

    qvxtest::StderrCapture stderrCapture;
    // From here every write fails with EPROTO. The device counts all three attempts, but the
    // message is written once, and `m_connected` stays 1, since a failed write alone is not a
    // removal.
    controller->failOutputReports (EPROTO);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE (ctrl.sendData (request, 64));
    EXPECT_EQ (controller->failedOutputReports(), 3);

    EXPECT_EQ (stderrCapture.text(),
               "Cannot send to the HID device simulated:" + controller->id() + ": Protocol error\n");
    EXPECT_EQ (ctrl.m_connected, 1);
}

TEST_F (HidCtrlTest, AnEmptyInputReportDoesNotStopTheAnswersAfterIt)
{
    auto controller = SimulatedHid::attachController();
    ASSERT_EQ (ctrl.initialize (&owner, 1), 1);

    // An empty input report, then a real answer. The wait also ends on a removal, so a link that
    // took the empty read for a hang-up fails at once instead of running out the wait.
    ASSERT_TRUE (controller->sendInputReport ({}));
    ASSERT_TRUE (controller->sendInputReport (answer (0xF0, 64, 0x82)));

    ASSERT_TRUE (qvxtest::pumpUntil ([&] { return owner.inputArguments.size() == 1 || owner.removals != 0; }))
        << "the answer after the empty report never came";
    EXPECT_EQ (owner.removals, 0);
    EXPECT_EQ (ctrl.m_connected, 1);
    EXPECT_EQ (ctrl.m_recvLength, 64u);
    // Byte 1 holds the answer's fill, which shows that the 64 bytes came from the second report.
    EXPECT_EQ (ctrl.m_recvBuffer[1], 0x82);

    // And the channel still reads.
    ASSERT_TRUE (controller->sendInputReport (answer (0xF0, 8, 0x80)));
    ASSERT_TRUE (qvxtest::pumpUntil ([&] { return owner.inputArguments.size() == 2; }));
    EXPECT_EQ (ctrl.m_recvLength, 8u);
}

TEST_F (HidCtrlTest, ANodeThatHangsUpIsARemovalWithoutWaitingForTheBus)
{
    auto controller = SimulatedHid::attachController();
    ASSERT_EQ (ctrl.initialize (&owner, 1), 1);

    // Only the node hangs up, and the bus says nothing yet: the link itself must treat this as the
    // removal.
    controller->hangUp();
    ASSERT_TRUE (qvxtest::pumpUntil ([&] { return owner.removals != 0; })) << "the link never heard of it";
    EXPECT_EQ (ctrl.m_connected, 0);
    EXPECT_FALSE (ctrl.sendData (request, 64));

    // The bus's own news of the removal, later, is not a second one.
    controller->remove();
    // The bus's later news of the same controller must not raise the removal count.
    qvxtest::pumpFor (50);
    EXPECT_EQ (owner.removals, 1);

    // A controller plugged in again is taken as usual.
    SimulatedHid::attachController();
    ASSERT_TRUE (qvxtest::pumpUntil ([&] { return owner.matchings == 1; }));
    EXPECT_TRUE (ctrl.sendData (request, 64));
}

TEST_F (HidCtrlTest, ARemovalRacingSendsNeverLosesOrInventsAReport)
{
    // Each round a worker sends numbered reports while the controller goes; every send must
    // either reach the device that was held or fail, never touch a released one.
    for (int round = 0; round < 10; ++round)
    {
        // Every round reuses the same `ctrl` and owner: only round 0 calls `initialize`, and later
        // rounds wait for the link to take the new controller by itself.
        SCOPED_TRACE (testing::Message() << "round " << round);
        auto controller = SimulatedHid::attachController();
        if (round == 0)
            ASSERT_EQ (ctrl.initialize (&owner, 1), 1);
        else
            ASSERT_TRUE (qvxtest::pumpUntil ([&] { return ctrl.m_connected == 1; }));

        std::atomic<bool> stop{ false };
        // Written only by the worker, and read only after `join`.
        std::vector<uint32_t> delivered;
        std::thread worker (
            [&]
            {
                for (uint32_t sequence = 0; !stop; ++sequence)
                {
                    // First byte 0xF7, bytes 1 to 4 the sequence number in host byte order, and
                    // the rest zero.
                    unsigned char report[64] = { 0xF7 };
                    std::memcpy (report + 1, &sequence, sizeof (sequence));
                    if (ctrl.sendData (report, sizeof (report)))
                        delivered.push_back (sequence);
                }
            });

        // The controller is removed only after 20 reports have arrived, so the removal falls in
        // the middle of a stream of sends.
        const bool sending = controller->waitForOutputReports (20, 5000);
        controller->remove();
        const bool removed = qvxtest::pumpUntil ([&] { return ctrl.m_connected == 0; });
        stop = true;
        worker.join();
        // The asserts come after `join`: an ASSERT that returned earlier would destroy a joinable
        // std::thread, which calls std::terminate.
        ASSERT_TRUE (sending);
        ASSERT_TRUE (removed);
        // The controller's node must have been closed once the removal was handled.
        ASSERT_TRUE (controller->waitUntilClosed (5000));

        std::vector<uint32_t> received;
        for (const auto& report : controller->outputReports())
        {
            uint32_t sequence = 0;
            std::memcpy (&sequence, report.bytes.data() + 1, sizeof (sequence));
            received.push_back (sequence);
        }
        // The sequence numbers that arrived must equal, in order, those whose send returned true:
        // no send that reported success was lost, and none that reported failure arrived.
        EXPECT_EQ (received, delivered);
        EXPECT_FALSE (ctrl.sendData (request, 64));
    }
    // One removal was heard in each of the 10 rounds.
    EXPECT_EQ (owner.removals, 10);
}
