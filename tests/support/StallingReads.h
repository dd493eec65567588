#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace qvxtest
{

/** Holds the reads of one file at one offset until the test lets them go: the way a read of the
    update file stalls on storage that does not answer (a network share that hangs, a disk
    waking up), which no local file does by itself. This unit defines pread() for the test
    executable that links it (qvx_test_system_calls) and hands every other read on to the C
    library (or to the sanitizer's interceptor in front of it).

    The file is known by its inode, whatever name or number the program opens it by. One object
    at a time. Any thread. */
class StallingReads
{
public:
    /** From now on a read of the file that begins at offset waits, until release() or until
        this object goes; then it reads as usual. */
    StallingReads (const juce::File& file, off_t offset);
    /** Lets a held read go. */
    ~StallingReads();

    /** Waits until a read is held; false on the time-out. */
    bool waitUntilHolding (int timeoutMs) const;

    /** Whether a read is held now. */
    bool isHolding() const;

    /** Lets the held read go, and every later one. */
    void release();

    StallingReads (const StallingReads&) = delete;
    StallingReads& operator= (const StallingReads&) = delete;
};

}  // namespace qvxtest
