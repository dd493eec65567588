#pragma once

#include <sys/types.h>

namespace qvxtest
{

/** Makes the program's sends on one socket fail with a chosen errno, without sending: the way a
    write to a USB controller fails while it is being pulled out (EPROTO, EILSEQ, ETIME,
    ESHUTDOWN) or while its endpoint is stalled (EPIPE), which no socket does by itself.

    This is the table of the sockets that fail. The send() that goes by it is the tests' own
    (FailingSendsInterposer.cpp), linked into each test executable and into nothing else; in an
    executable without it, arming a socket ends the process with a message, rather than failing
    nothing unseen.

    The socket is known by its inode, so it stays the same whatever number the program holds it
    under. Any thread. */
class FailingSends
{
public:
    /** From now on every send on the socket that fd refers to fails with errorNumber, until this
        object goes. */
    FailingSends (int fd, int errorNumber);
    ~FailingSends();

    /** How many sends on the socket have failed since this object armed it. */
    int failedSends() const;

    /** For the tests' send(), before every send: the errno that a send on fd is to fail with,
        counted as one more failed send; 0 when no object arms the socket. */
    static int failNextSend (int fd);

    /** For the tests' send(), once at start: sends can fail in this executable. */
    static void enable();

    FailingSends (const FailingSends&) = delete;
    FailingSends& operator= (const FailingSends&) = delete;

private:
    dev_t m_device = 0;
    ino_t m_inode = 0;
    int m_errorNumber = 0;
    int m_failed = 0;  // guarded by the table's lock
};

}  // namespace qvxtest
