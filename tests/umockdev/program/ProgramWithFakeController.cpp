/*
 * Runs the built updater as a child process against the fake controller. installWith places the
 * executable beside a written update file. start launches it, with LD_PRELOAD extended when
 * letControllerFailWrites or letUpdateFileReadStall ran first, and waits for its single window.
 * XTest keys and clicks then drive that window. received and commandsReceived read the byte at
 * index 2 of each output report the controller collected, and showsScreen matches the window
 * against a screen, naming artefacts after the test. TearDown prints the child's standard error
 * only when the test failed.
 */
#include "umockdev/program/ProgramWithFakeController.h"

#include "support/ProgramProtocol.h"
#include "window/ProgramScreen.h"

#include <cstdlib>
#include <iostream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace qvxtest
{

namespace
{

// Names of environment variables set in the child only, read by the preloaded test libraries.
constexpr const char* failingWritesControl = "QVX_FAILING_WRITES";
constexpr const char* stalledReadSetup = "QVX_STALLED_READ";

/** The preload list with the tests' library put right before umockdev's: the sanitizer runtimes
    stay first, and the library sees the program's calls before umockdev does. */
std::string withPreloadLibrary (const std::string& preload, const char* library)
{
    juce::StringArray libraries;
    libraries.addTokens (juce::String (preload), ":", "");
    // Dropping empty entries keeps an unset or empty LD_PRELOAD, or "a::b", from yielding blank
    // entries; an empty list gives just the library.
    libraries.removeEmptyStrings();

    // Without umockdev's preload library in the list, the library goes last. For
    // "libasan.so:/x/libumockdev-preload.so.0" it goes at index 1, between the two.
    auto at = libraries.size();
    for (int i = 0; i < libraries.size(); ++i)
        if (juce::File (libraries[i]).getFileName().startsWith ("libumockdev-preload.so"))
        {
            at = i;
            break;
        }

    libraries.insert (at, library);
    return libraries.joinIntoString (":").toStdString();
}

}  // namespace

void ProgramWithFakeController::SetUp()
{
    ASSERT_TRUE (guard.problem().isEmpty()) << guard.problem();
    ASSERT_TRUE (session.isOpen());
    ASSERT_TRUE (keyboard.isConnected()) << "no XTest on the display";
    ASSERT_TRUE (input.isAvailable()) << "no XTest on the display";
}

void ProgramWithFakeController::TearDown()
{
    if (program != nullptr && HasFailure())
        std::cerr << "The program's standard error:\n" << program->standardError() << "\n";
}

juce::File ProgramWithFakeController::letUpdateFileReadStall (const juce::File& updateFile, int64_t offset,
                                                              int milliseconds)
{
    const auto marker = folder.getChildFile ("stalled-read");
    m_stalledRead = juce::String (milliseconds) + " " + juce::String (offset) + " " +
                    marker.getFullPathName() + " " + updateFile.getFullPathName();
    return marker;
}

void ProgramWithFakeController::letControllerFailWrites()
{
    // The controller writes it, and the library in the program reads it.
    m_failingWritesControl = folder.getChildFile ("failing-writes").getFullPathName();
    controller.failWritesThrough (m_failingWritesControl.toStdString());
}

juce::File ProgramWithFakeController::installWith (const UpdateFileBuilder& file)
{
    const juce::File built (QVX_PROGRAM);
    const auto copy = folder.getChildFile (built.getFileName());

    // A link where the file system allows one: a sanitizer build is over 100 MB.
    if (::link (built.getFullPathName().toRawUTF8(), copy.getFullPathName().toRawUTF8()) != 0)
    {
        EXPECT_TRUE (built.copyFileTo (copy));
        EXPECT_TRUE (copy.setExecutePermission (true));
    }

    // The update file is written into the same folder as the copy, where the program looks for it.
    file.writeTo (folder.get());
    return copy;
}

void ProgramWithFakeController::start (const juce::File& programFile)
{
    // Only the program gets the libraries.
    const char* current = std::getenv ("LD_PRELOAD");
    // An unset LD_PRELOAD counts as empty.
    auto preload = std::string (current != nullptr ? current : "");
    std::map<std::string, std::string> changes;
    if (m_failingWritesControl.isNotEmpty())
    {
        preload = withPreloadLibrary (preload, QVX_FAILING_WRITES_LIBRARY);
        changes[failingWritesControl] = m_failingWritesControl.toStdString();
    }
    // With both set, the second insertion again lands just before umockdev's library, giving
    // failing-writes, stalling-reads, umockdev in that order.
    if (m_stalledRead.isNotEmpty())
    {
        preload = withPreloadLibrary (preload, QVX_STALLING_READS_LIBRARY);
        changes[stalledReadSetup] = m_stalledRead.toStdString();
    }
    // LD_PRELOAD is always passed, unchanged when neither library was asked for.
    changes["LD_PRELOAD"] = preload;

    program = std::make_unique<ChildProgram> (programFile.getFullPathName(), juce::StringArray(), changes);
    ASSERT_TRUE (program->isStarted());

    // Exactly one window is expected; its id is kept in window for all later input.
    const auto windows = waitForWindows (session, *program);
    ASSERT_EQ (windows.size(), 1u) << program->standardError();
    window = windows.front();
}

void ProgramWithFakeController::startTransferWith (const UpdateFileBuilder& file)
{
    ASSERT_TRUE (controller.plug());
    start (installWith (file));

    // The first Return presses OK on the language screen, which sends cmdCheckMode; only after
    // that does Return press Start, which sends cmdStart.
    ASSERT_TRUE (typeReturnUntil ([&] { return received (program::cmdCheckMode); }, stepTimeoutMs))
        << "OK on the language screen asked the controller nothing";
    ASSERT_TRUE (typeReturnUntil ([&] { return received (program::cmdStart); }, stepTimeoutMs))
        << "Start did not start the transfer";
}

bool ProgramWithFakeController::typeReturnUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    // Each round refocuses the window, types Return, then waits up to 2000 ms for the condition.
    // It stops at the deadline or once the program is gone.
    while (juce::Time::getMillisecondCounterHiRes() < deadline && program != nullptr && !program->hasExited())
    {
        keyboard.focus (window);
        keyboard.typeReturn();

        if (controller.waitUntil (condition, 2000))
            return true;
    }

    // Checked once more so a condition that became true as the loop ended, such as the program
    // having exited, still counts.
    return condition();
}

void ProgramWithFakeController::waitForKeyboard()
{
    // Polls every 10 ms for up to 20 s before forcing the focus.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 20000;
    while (!session.hasFocus (window) && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::Thread::sleep (10);

    if (!session.hasFocus (window))
        keyboard.focus (window);

    // Waits one second even when the focus came at once.
    juce::Thread::sleep (1000);
}

double ProgramWithFakeController::pressReturn()
{
    // Return is held 150 ms between press and release.
    input.returnKey (true);
    juce::Thread::sleep (150);
    input.returnKey (false);
    return juce::Time::getMillisecondCounterHiRes();
}

double ProgramWithFakeController::clickInWindow (juce::Point<int> point)
{
    // The point is relative to the window's top-left and is turned into screen coordinates.
    const auto onScreen = session.boundsOnScreen (window).getTopLeft() + point;
    input.moveTo (onScreen.x, onScreen.y);
    juce::Thread::sleep (300);
    input.leftButton (true);
    juce::Thread::sleep (100);
    input.leftButton (false);
    return juce::Time::getMillisecondCounterHiRes();
}

bool ProgramWithFakeController::received (uint8_t command) const
{
    // Reports shorter than three bytes carry no command and are skipped.
    for (const auto& report : controller.outputReports())
        if (report.size() > 2 && report[2] == command)
            return true;
    return false;
}

juce::String ProgramWithFakeController::commandsReceived() const
{
    juce::String text;
    for (const auto& report : controller.outputReports())
        text << (report.size() > 2 ? juce::String::toHexString (report[2]).paddedLeft ('0', 2) : "??") << " ";
    return text.trimEnd();
}

juce::String ProgramWithFakeController::artefactName()
{
    // A parameterised test's name holds a slash, which would make the artefact's file a folder's.
    return juce::String (testing::UnitTest::GetInstance()->current_test_info()->name())
        .replaceCharacter ('/', '-');
}

bool ProgramWithFakeController::showsScreen (int32_t state, int timeoutMs)
{
    // State 0x0E37 gives "<test>-0xe37", as toHexString writes lowercase without leading zeros.
    const auto name = artefactName() + "-0x" + juce::String::toHexString (state);
    return ProgramScreen (state).waitUntilShown (session, window, timeoutMs, name);
}

bool ProgramWithFakeController::showsVersionScreen (const juce::String& controllerVersion,
                                                    const juce::String& fileVersion, int timeoutMs)
{
    const auto name = artefactName() + "-versions";
    return ProgramScreen (controllerVersion, fileVersion).waitUntilShown (session, window, timeoutMs, name);
}

void ProgramWithFakeController::expectCleanExit()
{
    ASSERT_NE (program, nullptr);
    // An empty result means the program was still running after stepTimeoutMs.
    const auto status = program->waitForExit (stepTimeoutMs);
    ASSERT_TRUE (status.has_value()) << "the program still runs";
    // Both a normal exit and status 0 are required; a signal or a non-zero code fails with the
    // status described.
    EXPECT_TRUE (WIFEXITED (*status) && WEXITSTATUS (*status) == 0) << ChildProgram::describeStatus (*status);
    EXPECT_FALSE (ChildProgram::holdsSanitizerReport (program->standardError()));
}

juce::String ProgramWithFakeController::describe (const std::vector<uint8_t>& report)
{
    juce::String text;
    // At most the first 12 bytes, each as two hex digits and a space; the trailing space stays.
    for (size_t i = 0; i < report.size() && i < 12; ++i)
        text << juce::String::toHexString (report[i]).paddedLeft ('0', 2) << " ";
    return text;
}

UsbHidDevice ProgramWithFakeController::controllerPort()
{
    UsbHidDevice device;
    device.hostController = "/devices/pci0000:00/0000:00:14.0";
    device.busNumber = 1;
    device.ports = "3";
    device.idVendor = "5e21";
    device.idProduct = "0026";
    device.bcdDevice = "0100";
    device.hidInstance = 1;
    device.hidrawNumber = 0;
    return device;
}

}  // namespace qvxtest
