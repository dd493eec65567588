/*
 * Keeps simulated HID devices for tests and reports their arrivals and removals to backends, as a
 * real HID bus would. A process-wide Bus holds the attached devices and the listening backends. It
 * numbers each attach and detach and posts the change to the message thread, where each registered
 * SimulatedBackend passes it to its listener unless its starting snapshot already had it. Opening
 * a device through its description's openReportChannel makes a SOCK_SEQPACKET socket pair: one end
 * goes to the program, and a reader thread on the other end records each output report and runs
 * the hook.
 */
#include "support/SimulatedHid.h"

#include "platform/io/ReportChannel.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <sys/socket.h>
#include <unistd.h>

namespace qvxtest
{

namespace
{

// Declared ahead because Bus keeps pointers to backends and calls them only in Bus::tell, which is
// defined after the class.
class SimulatedBackend;

/** The attached devices and the backends that watch them. Each change has a number, so that a
    backend that started after a change does not hear of it twice. */
class Bus
{
public:
    static Bus& get()
    {
        // A function-local static, so it is made on first use and lives to the end of the process;
        // this is why the callAsync lambdas below may capture this.
        static Bus bus;
        return bus;
    }

    // Ids count up from 1 ("simulated-1", "simulated-2", ...) and are not reused. The change
    // number is taken under the same lock as the list update, so the numbers follow the order of
    // the changes.
    std::shared_ptr<SimulatedHidDevice> attach (platform::HidProperties properties)
    {
        std::shared_ptr<SimulatedHidDevice> device;
        uint64_t change = 0;
        {
            const std::lock_guard<std::mutex> guard (m_lock);
            device = std::make_shared<SimulatedHidDevice> ("simulated-" + std::to_string (++m_nextId),
                                                           std::move (properties));
            m_devices.push_back (device);
            change = ++m_changes;
        }

        // The posted notification keeps the device alive until it runs. Example: m_changes is 4
        // and this attach makes it 5; a backend that starts before the message runs gets 5 with
        // its snapshot and drops tell(5).
        juce::MessageManager::callAsync ([this, device, change] { tell (change, device, true); });
        return device;
    }

    // A device that is not in the list (already detached) returns without a new change number, so
    // removing it twice posts only one notification.
    void detach (const std::shared_ptr<SimulatedHidDevice>& device)
    {
        uint64_t change = 0;
        {
            const std::lock_guard<std::mutex> guard (m_lock);
            const auto found = std::find (m_devices.begin(), m_devices.end(), device);
            if (found == m_devices.end())
                return;
            m_devices.erase (found);
            change = ++m_changes;
        }

        juce::MessageManager::callAsync ([this, device, change] { tell (change, device, false); });
    }

    /** The devices there now, and the number of the last change they include. */
    std::vector<std::shared_ptr<SimulatedHidDevice>> start (SimulatedBackend* backend, uint64_t& change)
    {
        // Registering and taking the snapshot happen under one lock, so no change falls between
        // the snapshot and the first notification the backend hears.
        const std::lock_guard<std::mutex> guard (m_lock);
        m_backends.push_back (backend);
        change = m_changes;
        return m_devices;
    }

    void stop (SimulatedBackend* backend)
    {
        const std::lock_guard<std::mutex> guard (m_lock);
        m_backends.erase (std::remove (m_backends.begin(), m_backends.end(), backend), m_backends.end());
    }

    // Turns a raw pointer back into its shared owner; nullptr once the device is detached.
    std::shared_ptr<SimulatedHidDevice> find (const SimulatedHidDevice* device)
    {
        const std::lock_guard<std::mutex> guard (m_lock);
        for (auto& attached : m_devices)
            if (attached.get() == device)
                return attached;
        return nullptr;
    }

    std::vector<std::shared_ptr<SimulatedHidDevice>> attached()
    {
        const std::lock_guard<std::mutex> guard (m_lock);
        return m_devices;
    }

    // A one-shot flag: SimulatedBackend::start consumes it with exchange.
    std::atomic<bool> failNextStart{ false };

private:
    void tell (uint64_t change, const std::shared_ptr<SimulatedHidDevice>& device, bool attached);

    std::mutex m_lock;
    std::vector<std::shared_ptr<SimulatedHidDevice>> m_devices;
    std::vector<SimulatedBackend*> m_backends;
    // Counts attaches and detaches, starting from 0; m_nextId is separate, so device ids do not
    // follow change numbers.
    uint64_t m_changes = 0;
    uint64_t m_nextId = 0;
};

// The weak pointer keeps the description from holding the device alive. Once no one owns the
// device, opening gives -ENODEV; otherwise it gives the program's socket or a negative errno.
platform::HidDeviceDescription describe (const std::shared_ptr<SimulatedHidDevice>& device)
{
    platform::HidDeviceDescription description;
    description.id = device->id();
    description.node = "simulated:" + device->id();
    description.properties = device->properties;
    description.openReportChannel = [weak = std::weak_ptr<SimulatedHidDevice> (device)]
    {
        const auto opened = weak.lock();
        return opened != nullptr ? opened->openForProgram() : -ENODEV;
    };
    return description;
}

class SimulatedBackend : public platform::HidBackend
{
public:
    // Only a backend whose start succeeded set m_listener and was registered on the bus.
    ~SimulatedBackend() override
    {
        if (m_listener != nullptr)
            Bus::get().stop (this);
    }

    bool start (Listener& listener) override
    {
        // exchange clears the flag, so only the next start fails; a failed start leaves m_listener
        // null and registers nothing.
        if (Bus::get().failNextStart.exchange (false))
            return false;

        m_listener = &listener;
        // The devices already there are reported now, synchronously, and m_startedAfter takes the
        // number of the last change the snapshot includes.
        for (const auto& device : Bus::get().start (this, m_startedAfter))
            listener.deviceAttached (describe (device));
        return true;
    }

    /** Message thread. */
    void tell (uint64_t change, const std::shared_ptr<SimulatedHidDevice>& device, bool attached)
    {
        // Changes at or before the snapshot were already reported by start.
        if (change <= m_startedAfter)
            return;

        if (attached)
            m_listener->deviceAttached (describe (device));
        else
            m_listener->deviceDetached (device->id());
    }

private:
    Listener* m_listener = nullptr;
    uint64_t m_startedAfter = 0;
};

// The backend list is copied under the lock and called outside it, because std::mutex is not
// recursive and a listener may call back into the Bus.
void Bus::tell (uint64_t change, const std::shared_ptr<SimulatedHidDevice>& device, bool attached)
{
    std::vector<SimulatedBackend*> backends;
    {
        const std::lock_guard<std::mutex> guard (m_lock);
        backends = m_backends;
    }

    for (auto* backend : backends)
        backend->tell (change, device, attached);
}

}  // namespace

//==============================================================================
SimulatedHidDevice::SimulatedHidDevice (std::string id, platform::HidProperties props)
    : m_id (std::move (id))
    , properties (std::move (props))
{
}

// Shutting both directions makes the reader's recv end. The reader is moved out under the lock and
// joined without it, and the descriptor is closed only after the join, so the reader never uses a
// closed number.
SimulatedHidDevice::~SimulatedHidDevice()
{
    std::thread reader;
    {
        const std::lock_guard<std::mutex> guard (m_lock);
        if (m_deviceFd >= 0)
            ::shutdown (m_deviceFd, SHUT_RDWR);
        reader = std::move (m_reader);
    }

    if (reader.joinable())
        reader.join();

    if (m_deviceFd >= 0)
        ::close (m_deviceFd);
}

// The checks go in this order: removed gives -ENODEV, then a pending failure (consumed, so it
// happens once), then already open gives -EBUSY. Example: after failNextOpen(EACCES) the first
// open returns -EACCES and the next one proceeds.
int SimulatedHidDevice::openForProgram()
{
    std::unique_lock<std::mutex> lock (m_lock);

    if (m_removed)
        return -ENODEV;
    if (m_failOpenWith != 0)
        return -std::exchange (m_failOpenWith, 0);
    if (m_open)
        return -EBUSY;

    // The program closed the previous channel; its reader has read everything and is ending.
    if (m_reader.joinable())
    {
        // The previous reader is joined without holding m_lock, and the old device end is closed
        // only after it has ended.
        auto previous = std::move (m_reader);
        lock.unlock();
        previous.join();
        lock.lock();
    }
    if (m_deviceFd >= 0)
        ::close (std::exchange (m_deviceFd, -1));

    int ends[2];
    // SOCK_SEQPACKET keeps message boundaries, so each send is one report and each recv reads
    // exactly one.
    if (::socketpair (AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return -errno;

    m_deviceFd = ends[1];
    m_programFd = ends[0];
    // A new channel drops the failing set on the previous program end; its count moves into
    // m_failedEarlier.
    stopFailingOutputReports();
    m_open = true;
    ++m_openCount;
    m_reader = std::thread ([this, fd = ends[1]] { readOutputReports (fd); });
    return ends[0];
}

void SimulatedHidDevice::readOutputReports (int fd)
{
    // One byte more than the longest report, for the report number in front. Example: recv returns
    // 65, giving report number buffer[0] and 64 bytes.
    std::vector<uint8_t> buffer (platform::ReportChannel::maxReportLength + 1);
    for (;;)
    {
        const auto got = ::recv (fd, buffer.data(), buffer.size(), 0);
        if (got < 0 && errno == EINTR)
            continue;
        // 0 means the peer closed or a shutdown ended the reads; any error other than EINTR ends
        // the reader too.
        if (got <= 0)
            break;

        OutputReport report;
        report.reportNumber = buffer[0];
        report.bytes.assign (buffer.begin() + 1, buffer.begin() + got);

        std::shared_ptr<std::function<void (const OutputReport&)>> hook;
        {
            const std::lock_guard<std::mutex> guard (m_lock);
            m_outputReports.push_back (report);
            // The hook is copied under the lock and called outside it, so it may call
            // sendInputReport, which takes m_lock. m_hookRunning is what setOutputReportHook waits
            // on. An empty function stored by setOutputReportHook(nullptr) still gives a non-null
            // pointer, hence the check of *hook.
            hook = m_hook;
            m_hookRunning = hook != nullptr && *hook;
        }
        m_changed.notify_all();

        if (hook != nullptr && *hook)
        {
            (*hook) (report);
            {
                const std::lock_guard<std::mutex> guard (m_lock);
                m_hookRunning = false;
            }
            m_changed.notify_all();
        }
    }

    {
        const std::lock_guard<std::mutex> guard (m_lock);
        // m_open is cleared only after the last report has been read, which is what
        // waitUntilClosed relies on.
        m_open = false;
    }
    m_changed.notify_all();
}

bool SimulatedHidDevice::sendInputReport (const std::vector<uint8_t>& report)
{
    const std::lock_guard<std::mutex> guard (m_lock);

    if (!m_open || m_removed || m_deviceFd < 0)
        return false;

    // MSG_DONTWAIT returns false instead of blocking when the program has fallen behind;
    // MSG_NOSIGNAL avoids SIGPIPE once the program's end is gone.
    const auto sent = ::send (m_deviceFd, report.data(), report.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    return sent == static_cast<ssize_t> (report.size());
}

void SimulatedHidDevice::remove()
{
    {
        const std::lock_guard<std::mutex> guard (m_lock);
        // A second removal does nothing.
        if (m_removed)
            return;
        m_removed = true;

        // What a hidraw node does when its device goes: the program's reads end.
        if (m_deviceFd >= 0)
            ::shutdown (m_deviceFd, SHUT_WR);
    }

    // The bus is told outside m_lock; a device that is no longer on the bus is not detached again.
    if (auto attached = Bus::get().find (this))
        Bus::get().detach (attached);
}

void SimulatedHidDevice::hangUp()
{
    const std::lock_guard<std::mutex> guard (m_lock);
    // Unlike remove, both directions end, so the reader also stops and m_open clears, while the
    // bus still lists the device.
    if (m_deviceFd >= 0)
        ::shutdown (m_deviceFd, SHUT_RDWR);
}

void SimulatedHidDevice::failOutputReports (int errorNumber)
{
    const std::lock_guard<std::mutex> guard (m_lock);
    // Only while the program has the device open; a new arming replaces the old one after adding
    // its count.
    if (m_open && m_programFd >= 0)
    {
        stopFailingOutputReports();
        m_failingSends = std::make_unique<FailingSends> (m_programFd, errorNumber);
    }
}

void SimulatedHidDevice::stopFailingOutputReports()
{
    // Called with m_lock held. Destroying the FailingSends disarms the socket, so its count is
    // saved first.
    if (m_failingSends != nullptr)
        m_failedEarlier += m_failingSends->failedSends();

    m_failingSends = nullptr;
}

int SimulatedHidDevice::failedOutputReports() const
{
    const std::lock_guard<std::mutex> guard (m_lock);
    return m_failedEarlier + (m_failingSends != nullptr ? m_failingSends->failedSends() : 0);
}

std::vector<OutputReport> SimulatedHidDevice::outputReports() const
{
    const std::lock_guard<std::mutex> guard (m_lock);
    return m_outputReports;
}

bool SimulatedHidDevice::waitForOutputReports (size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock (m_lock);
    return m_changed.wait_for (lock, std::chrono::milliseconds (timeoutMs),
                               [&] { return m_outputReports.size() >= count; });
}

void SimulatedHidDevice::setOutputReportHook (std::function<void (const OutputReport&)> hook)
{
    std::unique_lock<std::mutex> lock (m_lock);
    // Stored behind a shared_ptr, so a reader that copied the old hook keeps it alive until its
    // call returns.
    m_hook = std::make_shared<std::function<void (const OutputReport&)>> (std::move (hook));

    // The owner of the old hook may go once this returns: a call of it under way ends first,
    // unless this is that call.
    if (std::this_thread::get_id() != m_reader.get_id())
        m_changed.wait (lock, [&] { return !m_hookRunning; });
}

bool SimulatedHidDevice::isOpen() const
{
    const std::lock_guard<std::mutex> guard (m_lock);
    return m_open;
}

bool SimulatedHidDevice::waitUntilClosed (int timeoutMs) const
{
    std::unique_lock<std::mutex> lock (m_lock);
    return m_changed.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&] { return !m_open; });
}

void SimulatedHidDevice::failNextOpen (int errorNumber)
{
    const std::lock_guard<std::mutex> guard (m_lock);
    // One-shot: openForProgram consumes it, and 0 means no failure.
    m_failOpenWith = errorNumber;
}

int SimulatedHidDevice::openCount() const
{
    const std::lock_guard<std::mutex> guard (m_lock);
    return m_openCount;
}

//==============================================================================
platform::HidBackendFactory SimulatedHid::backend()
{
    // Each call of the factory makes a fresh backend, which registers itself on the bus in start.
    return [] { return std::make_unique<SimulatedBackend>(); };
}

std::shared_ptr<SimulatedHidDevice> SimulatedHid::attach (platform::HidProperties properties)
{
    return Bus::get().attach (std::move (properties));
}

std::shared_ptr<SimulatedHidDevice> SimulatedHid::attachController (int64_t versionNumber, int64_t locationId)
{
    return attach ({ { "VendorID", int64_t{ 0x5E21 } },
                     { "ProductID", int64_t{ 0x0026 } },
                     { "VersionNumber", versionNumber },
                     { "LocationID", locationId } });
}

void SimulatedHid::failNextStart()
{
    Bus::get().failNextStart = true;
}

void SimulatedHid::reset()
{
    // Works on a snapshot; each remove detaches its device and posts a removal to the managers
    // still open.
    for (const auto& device : Bus::get().attached())
        device->remove();

    Bus::get().failNextStart = false;
}

}  // namespace qvxtest
