// The tests' own send(): it fails the sends on the sockets that a FailingSends arms, and hands
// every other send on to the C library (or to the sanitizer's interceptor in front of it). Linked
// into each test executable itself, so that it stands in front of them; the benchmark does not
// link it.
#include "support/FailingSends.h"

#include <cerrno>
#include <dlfcn.h>
#include <sys/socket.h>

namespace
{

using SendFunction = ssize_t (*) (int, const void*, size_t, int);

SendFunction nextSend()
{
    static const auto next = reinterpret_cast<SendFunction> (dlsym (RTLD_NEXT, "send"));
    return next;
}

[[maybe_unused]] const bool enabled = (qvxtest::FailingSends::enable(), true);

}  // namespace

extern "C" ssize_t send (int fd, const void* buffer, size_t length, int flags)
{
    if (const auto failure = qvxtest::FailingSends::failNextSend (fd); failure != 0)
    {
        errno = failure;
        return -1;
    }

    return nextSend() (fd, buffer, length, flags);
}
