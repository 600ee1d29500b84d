/*
 * Puts one device model behind one mutex, so that the port's thread and a test's thread can both
 * work it. Calls that can move the model on read the clock under the lock and hand the model that
 * moment in microseconds. Nothing runs between calls: pacing comes from the time given with the
 * next call, and MsUntilNextByte tells the port how long it may sleep until then. The host side
 * and the user's side change the same device_, so a switch or cable change shows in the port's
 * next call.
 */
#include "tests/support/SimulatedKv500.h"

#include <algorithm>
#include <chrono>
#include <cstring>

SimulatedKv500::SimulatedKv500(kvsim::DeviceConfig config, Clock clock)
    : device_(std::move(config)), clock_(std::move(clock))
{
    if (!clock_) {
        const auto start = std::chrono::steady_clock::now();
        clock_ = [start] {
            return std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::steady_clock::now() - start)
                .count();
        };
    }
}

// Takes no lock itself: mutex_ is not recursive and the callers already hold it. Reading the clock
// inside the lock also keeps the times in call order when two threads compete.
int64_t SimulatedKv500::Now() const
{
    return clock_();
}

void SimulatedKv500::HostOpened()
{
    std::lock_guard lock(mutex_);
    hostOpen_ = true;
    device_.HostOpened(Now());
}

void SimulatedKv500::HostClosed()
{
    std::lock_guard lock(mutex_);
    hostOpen_ = false;
    device_.HostClosed(Now());
}

void SimulatedKv500::HostWrite(const uint8_t* data, size_t size)
{
    std::lock_guard lock(mutex_);
    device_.Receive(data, size, Now());
}

size_t SimulatedKv500::HostRead(uint8_t* buf, size_t max)
{
    std::lock_guard lock(mutex_);
    const QByteArray bytes = device_.Take(Now(), max);
    // With nothing due the copy is skipped and 0 is returned, so buf is not touched.
    if (!bytes.isEmpty()) std::memcpy(buf, bytes.constData(), static_cast<size_t>(bytes.size()));
    return static_cast<size_t>(bytes.size());
}

size_t SimulatedKv500::HostAvailable()
{
    std::lock_guard lock(mutex_);
    return device_.Available(Now());
}

int SimulatedKv500::MsUntilNextByte()
{
    std::lock_guard lock(mutex_);
    const int64_t now = Now();
    const int64_t next = device_.NextWakeUs(now);
    if (next < 0) return -1;
    // Rounds up, so that the caller does not wake before the byte is due: 2500 us gives 3 ms, 1 us
    // gives 1 ms. A moment already past counts as 0.
    const int64_t ms = (std::max<int64_t>(next - now, 0) + 999) / 1000;
    // One hour at most, which also keeps the value within int.
    return static_cast<int>(std::min<int64_t>(ms, 3600000));
}

ModemLines SimulatedKv500::Lines()
{
    std::lock_guard lock(mutex_);
    // Brings the model up to the present first, as the lines are then read without a time.
    device_.Advance(Now());
    ModemLines lines;
    lines.cts = device_.IsPlugged();
    lines.dsr = device_.IsPlugged();
    return lines;
}

void SimulatedKv500::SwitchOn()
{
    std::lock_guard lock(mutex_);
    device_.SwitchOn(Now());
}

void SimulatedKv500::SwitchOff()
{
    std::lock_guard lock(mutex_);
    device_.SwitchOff(Now());
}

void SimulatedKv500::Unplug()
{
    std::lock_guard lock(mutex_);
    device_.Unplug(Now());
}

void SimulatedKv500::Plug()
{
    std::lock_guard lock(mutex_);
    device_.Plug(Now());
}

void SimulatedKv500::SendRaw(const QByteArray& bytes)
{
    std::lock_guard lock(mutex_);
    device_.SendRaw(bytes, Now());
}

bool SimulatedKv500::IsOn() const
{
    std::lock_guard lock(mutex_);
    return device_.IsOn();
}

bool SimulatedKv500::IsPlugged() const
{
    // No time is passed here, so the answer is the state the model was last brought to.
    std::lock_guard lock(mutex_);
    return device_.IsPlugged();
}

bool SimulatedKv500::HostIsOpen() const
{
    std::lock_guard lock(mutex_);
    return hostOpen_;
}

void SimulatedKv500::LoadMemory(const QByteArray& image)
{
    std::lock_guard lock(mutex_);
    device_.LoadMemory(image);
}

QByteArray SimulatedKv500::Memory() const
{
    std::lock_guard lock(mutex_);
    return device_.Memory();
}

std::vector<kvsim::ReceivedFrame> SimulatedKv500::Frames() const
{
    std::lock_guard lock(mutex_);
    return device_.Frames();
}

QStringList SimulatedKv500::FrameNames() const
{
    std::lock_guard lock(mutex_);
    return device_.FrameNames();
}

void SimulatedKv500::ClearFrames()
{
    std::lock_guard lock(mutex_);
    device_.ClearFrames();
}
