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
    // Sleeps at most ms; returns early when input may have arrived (or output may drain when
    // forOutput). Never returns at once over and over on a device that has gone quiet.
    virtual void Wait(int ms, bool forOutput) = 0;
};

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
