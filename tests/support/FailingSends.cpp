/*
 * Keeps a registry of sockets whose sends should fail. Each FailingSends takes the device and
 * inode of a descriptor and registers itself under a mutex. failNextSend looks up an fd's identity
 * among them; on a match it counts a failure and returns that entry's error number, otherwise 0.
 * The constructor aborts unless enable() has run, which its message ties to linking the tests'
 * send().
 */
#include "support/FailingSends.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace qvxtest
{

namespace
{

std::atomic<bool> sendsCanFail{ false };

std::mutex failingLock;
std::vector<FailingSends*>& failingSockets()
{
    // A function-local static, so the list is built on first use and not during static
    // initialization.
    static std::vector<FailingSends*> sockets;
    return sockets;
}
/** How many sockets fail: a send looks further only when there is one. */
std::atomic<int> failingCount{ 0 };

}  // namespace

void FailingSends::enable()
{
    sendsCanFail = true;
}

FailingSends::FailingSends (int fd, int errorNumber)
    : m_errorNumber (errorNumber)
{
    if (!sendsCanFail.load())
    {
        std::fprintf (stderr, "FailingSends: this executable does not link the tests' send() "
                              "(qvx_test_system_calls), so no send would fail.\n");
        std::abort();
    }

    struct stat status
    {
    };
    // If fstat fails, the object is never registered and makes no send fail.
    if (::fstat (fd, &status) != 0)
        return;

    m_device = status.st_dev;
    m_inode = status.st_ino;

    const std::lock_guard<std::mutex> guard (failingLock);
    failingSockets().push_back (this);
    ++failingCount;
}

FailingSends::~FailingSends()
{
    const std::lock_guard<std::mutex> guard (failingLock);
    auto& sockets = failingSockets();
    const auto found = std::find (sockets.begin(), sockets.end(), this);
    // Not found means the constructor returned before registering.
    if (found == sockets.end())
        return;

    sockets.erase (found);
    --failingCount;
}

int FailingSends::failedSends() const
{
    const std::lock_guard<std::mutex> guard (failingLock);
    return m_failed;
}

int FailingSends::failNextSend (int fd)
{
    // When nothing is registered, a send needs no fstat and no lock.
    if (failingCount.load() == 0)
        return 0;

    struct stat status
    {
    };
    if (::fstat (fd, &status) != 0)
        return 0;

    const std::lock_guard<std::mutex> guard (failingLock);
    for (auto* socket : failingSockets())
    {
        // Matching by device and inode also catches duplicated descriptors of the same socket.
        if (socket->m_device == status.st_dev && socket->m_inode == status.st_ino)
        {
            ++socket->m_failed;
            // The first matching entry wins. Each matching send fails for as long as the object
            // lives, not just the next one.
            return socket->m_errorNumber;
        }
    }
    return 0;
}

}  // namespace qvxtest
