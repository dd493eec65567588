/*
 * Holds pread calls on one file at one offset until released, so a test can catch a read in the
 * middle. The process's pread is replaced by one that, while a StallingReads is armed, fstat-s the
 * descriptor and waits when device, inode and offset all match. Held reads are counted so a test
 * can wait until one is held. There is one global Stall, so a second arming replaces the target,
 * and any release frees all held reads.
 */
#include "support/StallingReads.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <dlfcn.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

struct Stall
{
    std::mutex lock;
    std::condition_variable changed;
    bool armed = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t offset = 0;
    int holding = 0;
};

Stall& stall()
{
    static Stall instance;
    return instance;
}

/** Whether any read may be held: a read looks further only then. */
std::atomic<bool> anyArmed{ false };

using PreadFunction = ssize_t (*) (int, void*, size_t, off_t);

PreadFunction nextPread()
{
    static const auto next = reinterpret_cast<PreadFunction> (dlsym (RTLD_NEXT, "pread"));
    return next;
}

/** Waits while the stall holds reads of fd at offset. */
void holdIfStalled (int fd, off_t offset)
{
    // The atomic flag lets reads skip fstat and the lock when nothing is armed.
    if (!anyArmed.load())
        return;

    struct stat status
    {
    };
    // A descriptor that fstat cannot describe is never held.
    if (::fstat (fd, &status) != 0)
        return;

    auto& s = stall();
    std::unique_lock<std::mutex> lock (s.lock);

    if (!s.armed || s.device != status.st_dev || s.inode != status.st_ino || s.offset != offset)
        return;

    ++s.holding;
    s.changed.notify_all();
    // Held until release clears armed; the read then goes ahead normally.
    s.changed.wait (lock, [&] { return !s.armed; });
    --s.holding;
    s.changed.notify_all();
}

}  // namespace

extern "C" ssize_t pread (int fd, void* buffer, size_t count, off_t offset)
{
    holdIfStalled (fd, offset);
    return nextPread() (fd, buffer, count, offset);
}

namespace qvxtest
{

StallingReads::StallingReads (const juce::File& file, off_t offset)
{
    struct stat status
    {
    };
    // A file that cannot be stat-ed arms nothing.
    if (::stat (file.getFullPathName().toRawUTF8(), &status) != 0)
        return;

    auto& s = stall();
    const std::lock_guard<std::mutex> lock (s.lock);
    s.armed = true;
    s.device = status.st_dev;
    s.inode = status.st_ino;
    s.offset = offset;
    anyArmed = true;
}

StallingReads::~StallingReads()
{
    release();
}

bool StallingReads::waitUntilHolding (int timeoutMs) const
{
    auto& s = stall();
    std::unique_lock<std::mutex> lock (s.lock);
    return s.changed.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&] { return s.holding > 0; });
}

bool StallingReads::isHolding() const
{
    auto& s = stall();
    const std::lock_guard<std::mutex> lock (s.lock);
    return s.holding > 0;
}

void StallingReads::release()
{
    auto& s = stall();
    {
        const std::lock_guard<std::mutex> lock (s.lock);
        s.armed = false;
        // Cleared under the lock, so a read cannot see the flag set after the stall has ended.
        anyArmed = false;
    }
    s.changed.notify_all();
}

}  // namespace qvxtest
