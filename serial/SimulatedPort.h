#pragma once
// A device living in this process that the COM-port layer presents as a serial port.
// The port layer calls these from the user-interface thread only.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

struct ModemLines {
    bool cts = false;   // clear to send: the device's cable indicator
    bool dsr = false;
    bool ring = false;
    bool rlsd = false;  // carrier detect
};

class SimulatedPeer {
public:
    virtual ~SimulatedPeer() = default;
    // The port was opened / closed by the program.
    virtual void HostOpened() {}
    virtual void HostClosed() {}
    // Bytes the program wrote to the port.
    virtual void HostWrite(const uint8_t* data, size_t size) = 0;
    // Bytes the device has sent by now (pacing is the peer's business): copies at most max
    // bytes into buf and returns how many.
    virtual size_t HostRead(uint8_t* buf, size_t max) = 0;
    // Bytes that HostRead would return now.
    virtual size_t HostAvailable() = 0;
    // Milliseconds until more bytes become available without further writes, or -1 when
    // nothing is on its way. Lets waits sleep instead of polling.
    virtual int MsUntilNextByte() { return -1; }
    virtual ModemLines Lines() = 0;
    virtual void HostSetRts(bool) {}
    // True when the device is gone (an adapter pulled out): every call on the port fails.
    virtual bool Vanished() { return false; }
};

// Registers a simulated device under a device path (any text, e.g. "sim:kv500"); a COM number
// mapped to that path opens it. Registering again replaces; a null peer removes.
void RegisterSimulatedPort(const QString& path, std::shared_ptr<SimulatedPeer> peer);
std::shared_ptr<SimulatedPeer> FindSimulatedPort(const QString& path);
