#pragma once
// What stands behind a SerialLink: a terminal device (termios on its descriptor) or a device
// living in this process (serial/SimulatedPort.h). Calls return 0 or an errno value and
// never block.
#include "serial/SimulatedPort.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <memory>

class LinkBackend {
public:
    virtual ~LinkBackend() = default;
    // Reads what is waiting, at most max bytes; *got 0 when nothing is there.
    virtual int Read(uint8_t* buf, size_t max, size_t* got) = 0;
    // Writes what the device takes now; *written may be less than size.
    virtual int Write(const uint8_t* data, size_t size, size_t* written) = 0;
    virtual int Waiting(size_t* count) = 0;
    virtual int Cts(bool* on) = 0;
    virtual int SetRts(bool on) = 0;
    // The descriptor to poll() for input and hang-up; -1 for a device in this process.
    virtual int Descriptor() const { return -1; }
    // In-process devices: milliseconds until the next byte comes, -1 when none is on its way.
    virtual int MsUntilInput() { return -1; }
    // What a poll() on Descriptor() saw: a hang-up or an error marks the line down.
    virtual void Polled(short revents) { (void)revents; }
    // The line has dropped (the other side hung up, the device has gone), as the calls and
    // polls so far have shown.
    virtual bool Down() const = 0;
};

// Opens the device at path exclusively (flock and TIOCEXCL; in-process devices by a table) in
// raw mode at 9600,n,8,1 with RTS raised. nullptr with *err set when it cannot be opened.
std::unique_ptr<LinkBackend> OpenTerminal(const QByteArray& path, int* err);
std::unique_ptr<LinkBackend> OpenSimulated(const std::shared_ptr<SimulatedPeer>& peer, int* err);
// Whether an in-process device is held by a link now.
bool SimulatedHeld(const SimulatedPeer* peer);
