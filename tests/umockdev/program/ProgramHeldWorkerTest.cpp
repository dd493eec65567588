// The built program whose worker is held in a call of the system for longer than the 5 s that the
// program waits for it, while the user gives up on the frozen progress or pulls the controller
// out: a read of the update file that stalls for 7 s in the third block, as on storage that hangs
// (a network share, a disk waking up), or a write that the kernel holds, as to a controller that
// takes no more transfers. The program must neither abort nor hang, and must send nothing more.
// Real program, real X input, the controller faked with umockdev; one fresh program per case.
#include "support/ProgramProtocol.h"
#include "umockdev/program/ProgramWithFakeController.h"

#include <csignal>
#include <functional>
#include <iostream>
#include <ostream>
#include <sys/syscall.h>

using qvxtest::ChildProgram;
using qvxtest::ProgramWithFakeController;

namespace
{

using namespace qvxtest::program;

constexpr int stallMs = 7000;
// Where the first image's third block lies in the update file.
constexpr int64_t thirdBlockOffset = mainImageStart + 0x40000;
// Two blocks of about 2,100 exchanges each through the pty, under a sanitizer, on a loaded machine.
constexpr int toTheStallTimeoutMs = 300000;

double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}

enum class Way
{
    sigterm,
    windowManagerClose,
    removal
};

struct StalledReadCase
{
    const char* name;
    Way way;
    /** How long after the stall began the user acts. */
    int afterMs;
};

void PrintTo (const StalledReadCase& c, std::ostream* os)
{
    *os << c.name;
}

const StalledReadCase stalledReadCases[] = {
    { "SIGTERM", Way::sigterm, 300 },
    { "TheWindowManagersClose", Way::windowManagerClose, 300 },
    { "TheControllersRemoval", Way::removal, 1000 },
};

struct ProgramWithStalledRead : ProgramWithFakeController, testing::WithParamInterface<StalledReadCase>
{
    void act (Way way)
    {
        switch (way)
        {
            case Way::sigterm:
                program->sendSignal (SIGTERM);
                break;
            case Way::windowManagerClose:
                session.requestClose (window);
                break;
            case Way::removal:
                controller.unplug();
                break;
        }
    }
};

/** Asks the program to quit until it ends: one request that arrives is enough, but
    ThreadSanitizer now and then drops a signal. False when it still runs at the end. */
bool quitUntilEnded (ChildProgram& program, const std::function<void()>& askToQuit)
{
    for (int attempt = 0; attempt < 15; ++attempt)
    {
        askToQuit();
        if (program.waitForExit (2000).has_value())
            return true;
    }
    return false;
}

struct ProgramWithHeldWrite : ProgramWithFakeController
{
};

/** Whether the program's worker thread is in a write() now, as /proc shows its system call. */
bool workerIsInAWrite (pid_t program)
{
    const auto tasks = juce::File ("/proc/" + juce::String (program) + "/task")
                           .findChildFiles (juce::File::findDirectories, false);

    for (const auto& task : tasks)
        if (task.getChildFile ("comm").loadFileAsString().trim() == "UpdatingThread")
            return task.getChildFile ("syscall").loadFileAsString().upToFirstOccurrenceOf (
                       " ", false, false) == juce::String (SYS_write);

    return false;
}

}  // namespace

TEST_P (ProgramWithStalledRead, EndsAsTheUserAsksWithoutAbortingAndSendsNothingMore)
{
    const auto& row = GetParam();
    qvxtest::UpdateFileBuilder file;
    file.firmwareVersion ({ 0x20, 0x19, 0x05, 0x31 }).systemVersion ("1.02").distinctImagePatterns();
    const auto stalled =
        letUpdateFileReadStall (folder.getChildFile ("qvx720__v100.bin"), thirdBlockOffset, stallMs);

    ASSERT_NO_FATAL_FAILURE (startTransferWith (file));
    ASSERT_TRUE (
        controller.waitUntil ([&] { return stalled.exists() || program->hasExited(); }, toTheStallTimeoutMs))
        << "the third block was never read; the controller received " << controller.outputReportCount()
        << " reports";
    ASSERT_TRUE (stalled.exists()) << "the program ended before the third block";
    const auto stallBegan = now();
    const auto reportsBefore = controller.outputReportCount();

    juce::Thread::sleep (juce::jmax (0, juce::roundToInt (stallBegan + row.afterMs - now())));
    const auto acted = now();

    if (row.way == Way::removal)
    {
        act (row.way);
        ASSERT_TRUE (showsScreen (removedScreen)) << "no removal screen";
        std::cout << row.name << ": the removal screen " << juce::roundToInt (now() - acted)
                  << " ms after the unplug, at the latest" << std::endl;

        // Close quits.
        ASSERT_TRUE (typeReturnUntil ([&] { return program->hasExited(); }, stepTimeoutMs));
        EXPECT_EQ (controller.bytesWrittenAfterUnplug(), 0u);
    }
    else
    {
        ASSERT_TRUE (quitUntilEnded (*program, [&] { act (row.way); }))
            << "the program still runs " << juce::roundToInt (now() - acted) << " ms after the quit";
        std::cout << row.name << ": the program ended " << juce::roundToInt (now() - acted)
                  << " ms after the quit, at the latest" << std::endl;
    }

    expectCleanExit();
    EXPECT_FALSE (program->standardError().contains ("killing thread by force"));
    EXPECT_EQ (controller.outputReportCount(), reportsBefore)
        << "sent after the stall began: " << commandsReceived();
}

INSTANTIATE_TEST_SUITE_P (Ways, ProgramWithStalledRead, testing::ValuesIn (stalledReadCases),
                          [] (const testing::TestParamInfo<StalledReadCase>& info)
                          { return std::string (info.param.name); });

// The worker's write waits in the kernel until the program has ended.
TEST_F (ProgramWithHeldWrite, SigtermDuringAWriteTheKernelHoldsEndsTheProgramWithoutAborting)
{
    qvxtest::UpdateFileBuilder file;
    file.firmwareVersion ({ 0x20, 0x19, 0x05, 0x31 }).systemVersion ("1.02").distinctImagePatterns();
    ASSERT_NO_FATAL_FAILURE (startTransferWith (file));
    ASSERT_TRUE (controller.waitUntil ([&] { return received (cmdData) || program->hasExited(); },
                                       toTheStallTimeoutMs))
        << "no block was sent; the controller received " << commandsReceived();

    controller.holdWrites();
    ASSERT_TRUE (controller.waitUntil (
        [&] { return workerIsInAWrite (program->pid()) || program->hasExited(); }, stepTimeoutMs))
        << "the worker never came to a write; the controller received " << controller.outputReportCount()
        << " reports";
    ASSERT_FALSE (program->hasExited());

    const auto acted = now();
    ASSERT_TRUE (quitUntilEnded (*program, [&] { program->sendSignal (SIGTERM); }))
        << "the program still runs " << juce::roundToInt (now() - acted) << " ms after SIGTERM";
    std::cout << "the program ended " << juce::roundToInt (now() - acted)
              << " ms after SIGTERM, at the latest" << std::endl;

    expectCleanExit();
    EXPECT_FALSE (program->standardError().contains ("killing thread by force"));
    EXPECT_TRUE (program->standardError().contains ("ends without waiting for it"))
        << "the worker was not held: " << program->standardError();
}
