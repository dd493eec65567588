/*
 * Starts a child process with posix_spawn. Its stdin reads /dev/null and its stdout and stderr go
 * to files in a temporary folder. Its environment is copied from this process, with the variables
 * in the map changed. If the spawn fails, m_pid stays -1: isStarted() is then false and
 * hasExited() is true. hasExited() reaps with a non-blocking waitpid and caches the status, so the
 * pid is reaped only once. waitForExit polls that status, sendSignal refuses once it is cached,
 * and the destructor kills and reaps a child that is still running.
 */
#include "support/ChildProgram.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

// POSIX has no standard header that must declare environ, so it is declared here.
extern char** environ;

namespace qvxtest
{

// m_folder is declared before m_output and m_error, so the folder exists when these initializers
// use it.
ChildProgram::ChildProgram (const juce::String& path, const juce::StringArray& arguments,
                            const std::map<std::string, std::string>& changes)
    : m_output (m_folder.getChildFile ("stdout.txt"))
    , m_error (m_folder.getChildFile ("stderr.txt"))
{
    // argv[0] is the path itself, which posix_spawn also uses as the program to run, with no PATH
    // search.
    std::vector<std::string> texts{ path.toStdString() };
    for (const auto& argument : arguments)
        texts.push_back (argument.toStdString());

    // These pointers point into texts, which must outlive the posix_spawn call.
    std::vector<char*> argv;
    for (auto& text : texts)
        argv.push_back (text.data());
    argv.push_back (nullptr);

    // The child's environment is built apart: changing this process's own would race with its
    // other threads' reads of it.
    std::vector<std::string> variables;
    for (auto** variable = environ; *variable != nullptr; ++variable)
    {
        const std::string text (*variable);
        // The name is the text before the first '='. A variable named in changes is dropped here
        // and appended below: {"HOME": "/x"} replaces any HOME=... with HOME=/x.
        if (changes.count (text.substr (0, text.find ('='))) == 0)
            variables.push_back (text);
    }
    for (const auto& [name, value] : changes)
        variables.push_back (name + "=" + value);

    std::vector<char*> envp;
    for (auto& variable : variables)
        envp.push_back (variable.data());
    envp.push_back (nullptr);

    const auto outputPath = m_output.getFullPathName().toStdString();
    const auto errorPath = m_error.getFullPathName().toStdString();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // The child reads end-of-file at once instead of sharing the test's stdin.
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // O_TRUNC clears any output left by an earlier child in the same folder.
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, outputPath.c_str(),
                                      O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, errorPath.c_str(),
                                      O_WRONLY | O_CREAT | O_TRUNC, 0644);

    // The child starts with every signal at its default and none blocked, whatever the test
    // process did with them.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t all, none;
    sigfillset (&all);
    sigemptyset (&none);
    posix_spawnattr_setsigdefault (&attributes, &all);
    posix_spawnattr_setsigmask (&attributes, &none);
    // Without these flags the default and mask sets above would be ignored.
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    // On failure m_pid keeps -1, so the object acts as a child that has already exited.
    if (posix_spawn (&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) == 0)
        m_pid = pid;

    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
}

ChildProgram::~ChildProgram()
{
    // Waits up to 10 s after SIGKILL so that the killed child is reaped.
    if (isStarted() && !hasExited())
    {
        ::kill (m_pid, SIGKILL);
        waitForExit (10000);
    }
}

bool ChildProgram::sendSignal (int signalNumber)
{
    // Once a status is cached the pid has been reaped and may belong to another process, so no
    // signal is sent.
    return isStarted() && !m_status && ::kill (m_pid, signalNumber) == 0;
}

std::optional<int> ChildProgram::waitForExit (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    // Polls every 5 ms; returns early once hasExited() reaps the child.
    while (!hasExited() && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::Thread::sleep (5);

    return m_status;
}

bool ChildProgram::hasExited()
{
    if (!isStarted())
        return true;

    if (!m_status)
    {
        int status = 0;
        // With WNOHANG, waitpid returns 0 while the child is running, so the status is cached only
        // after a real reap.
        if (::waitpid (m_pid, &status, WNOHANG) == m_pid)
            m_status = status;
    }

    return m_status.has_value();
}

juce::String ChildProgram::describeStatus (int status)
{
    if (WIFEXITED (status))
        return "exit code " + juce::String (WEXITSTATUS (status));

    if (WIFSIGNALED (status))
        return "signal " + juce::String (WTERMSIG (status));

    // Covers statuses that neither exit nor signal explains, such as a stopped child.
    return "status " + juce::String (status);
}

bool ChildProgram::holdsSanitizerReport (const juce::String& text)
{
    return text.contains ("Sanitizer") || text.contains ("runtime error:");
}

}  // namespace qvxtest
