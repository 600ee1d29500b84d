#pragma once
// The kinds of device behind a port handle of platform/CommPort.h. Every call returns a Windows
// error number (0 for success) and never blocks, except Wait.
#include "platform/CommPort.h"
#include "platform/SimulatedPort.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace win::detail {

class CommBackend {
public:
    virtual ~CommBackend() = default;
    // probe: take the device exclusively without preparing it for transfers.
    virtual DWORD Open(bool probe) = 0;
    virtual void Close() = 0;
    virtual DWORD Read(uint8_t* buf, size_t max, size_t* got) = 0;
    virtual DWORD Write(const uint8_t* data, size_t size, size_t* written) = 0;
    virtual DWORD InQueue(DWORD* count) = 0;
    virtual DWORD OutQueue(DWORD* count) = 0;
    virtual DWORD ModemStatus(DWORD* bits) = 0;
    virtual DWORD Apply(const DCB& dcb) = 0;
    virtual DWORD Purge(bool rx, bool tx) = 0;
    virtual DWORD Escape(DWORD function) = 0;
    // Sleeps at most ms (-1: no limit); returns early when input may have arrived (or output
    // may drain when forOutput), the device hangs up or wakeFd (if not -1) is readable. True
    // when wakeFd woke it. Never returns at once over and over on a device that has gone quiet.
    virtual bool Wait(int ms, bool forOutput, int wakeFd) = 0;
    // The descriptor a caller may poll() for input and hang-up; -1 for an in-process device.
    virtual int Descriptor() const { return -1; }
    // In-process devices: milliseconds until the next byte comes, -1 when none is on its way.
    virtual int MsUntilInput() { return -1; }
    // What a caller's poll() saw on Descriptor(): a hang-up or an error marks the line down.
    virtual void Polled(short revents) { (void)revents; }
    // The line has dropped (the other side hung up, the device has gone), as far as the calls
    // and polls so far have shown. Asks the device nothing.
    virtual bool LineDown() = 0;
};

// Sleeps on wakeFd alone (or plainly when it is -1) for at most ms (-1: no limit). True when
// wakeFd woke it.
bool SleepOrWake(int ms, int wakeFd);

std::unique_ptr<CommBackend> MakeSimulatedBackend(std::shared_ptr<SimulatedPeer> peer);
// Pseudo-terminal slave, opened with termios.
std::unique_ptr<CommBackend> MakePtyBackend(const QByteArray& path);
// Serial device through libserialport.
std::unique_ptr<CommBackend> MakeSerialBackend(const QByteArray& path);

// Shared by the tty backends: exclusive claim of an open descriptor (flock + TIOCEXCL), which
// also keeps it from child programs (close-on-exec).
DWORD ClaimExclusive(int fd);
void ReleaseExclusive(int fd);

}  // namespace win::detail
