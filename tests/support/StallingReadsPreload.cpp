// A preload library of the tests' own: it makes one read of one file take a chosen time, as a read
// of the update file does on storage that stalls (a network share that hangs, a disk waking up).
// It defines pread(2) alone and knows nothing of the program.
//
// Set up through QVX_STALLED_READ, read once at load: "<milliseconds> <offset> <marker> <file>".
// The first read of <file> (the same file, whatever name or number it is opened by) that begins
// at <offset> waits <milliseconds> before it reads; as it begins to wait, the library creates
// <marker>, so that a test knows the moment. Every other read goes on to the next pread(2) of the
// preload chain.
//
// Its own calls but the sleep are system calls: the library sits inside the sanitizers' and
// umockdev's wrappers and must not go through them again.

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{

using PreadFunction = ssize_t (*) (int, void*, size_t, off_t);

struct Setup
{
    long milliseconds = 0;
    long long offset = -1;
    char marker[2048] = {};
    char file[2048] = {};
};

/** Set at load, before the program has threads. */
Setup setup;
std::atomic<bool> armed{ false };

PreadFunction nextPread()
{
    static const auto next = reinterpret_cast<PreadFunction> (dlsym (RTLD_NEXT, "pread"));
    return next;
}

/** Copies the next word of text, up to a blank or the end, into word; returns what follows. */
const char* takeWord (const char* text, char* word, size_t size)
{
    size_t length = 0;
    for (; text[length] != '\0' && text[length] != ' ' && length + 1 < size; ++length)
        word[length] = text[length];
    word[length] = '\0';
    return text[length] == ' ' ? text + length + 1 : text + length;
}

__attribute__ ((constructor)) void readSetup()
{
    nextPread();

    const char* text = std::getenv ("QVX_STALLED_READ");
    if (text == nullptr)
        return;

    char* end = nullptr;
    setup.milliseconds = std::strtol (text, &end, 10);
    if (end == text || *end != ' ')
        return;
    text = end + 1;

    setup.offset = std::strtoll (text, &end, 10);
    if (end == text || *end != ' ')
        return;

    text = takeWord (end + 1, setup.marker, sizeof (setup.marker));
    takeWord (text, setup.file, sizeof (setup.file));
    armed = setup.marker[0] != '\0' && setup.file[0] != '\0' && setup.offset >= 0;
}

/** Whether fd is open on the set-up file. */
bool readsTheFile (int fd)
{
    struct statx ofFd
    {
    };
    struct statx ofFile
    {
    };
    return ::syscall (SYS_statx, fd, "", AT_EMPTY_PATH, STATX_INO, &ofFd) == 0 &&
           ::syscall (SYS_statx, AT_FDCWD, setup.file, 0, STATX_INO, &ofFile) == 0 &&
           ofFd.stx_dev_major == ofFile.stx_dev_major && ofFd.stx_dev_minor == ofFile.stx_dev_minor &&
           ofFd.stx_ino == ofFile.stx_ino;
}

void stall()
{
    const long marker = ::syscall (SYS_openat, AT_FDCWD, setup.marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (marker >= 0)
        ::syscall (SYS_close, marker);

    // The C library's sleep, not the system call: like the read it stands for, it is a point at
    // which a thread can be cancelled.
    struct timespec left
    {
        setup.milliseconds / 1000, (setup.milliseconds % 1000) * 1000000
    };
    while (::nanosleep (&left, &left) != 0 && errno == EINTR)
    {
    }
}

}  // namespace

extern "C" __attribute__ ((visibility ("default"))) ssize_t pread (int fd, void* buffer, size_t count,
                                                                   off_t offset)
{
    // The program sees errno as the read alone leaves it.
    const int earlierError = errno;

    if (armed.load() && offset == setup.offset && readsTheFile (fd) && armed.exchange (false))
        stall();

    errno = earlierError;
    return nextPread() (fd, buffer, count, offset);
}
