#pragma once
// Simulated COM ports that send what a test queues, for the line monitor's tests.
#include "serial/SimulatedPort.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>

// Sends what the test queues; counts opens and closes.
class LinePeer : public SimulatedPeer {
public:
    void HostOpened() override { ++opened; }
    void HostClosed() override { ++closed; }
    void HostWrite(const uint8_t*, size_t) override {}
    size_t HostRead(uint8_t* buf, size_t max) override;
    size_t HostAvailable() override { return bytes.size(); }
    ModemLines Lines() override { return {}; }
    bool Vanished() override { return vanished; }
    void Send(const QByteArray& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }

    std::deque<uint8_t> bytes;
    bool vanished = false;
    int opened = 0, closed = 0;
};

// COM numbers backed by LinePeers for the life of the object (no real serial devices are seen
// meanwhile); every port is closed and unregistered at the end.
class LinePorts {
public:
    explicit LinePorts(QString prefix);  // simulated device names: prefix + number
    ~LinePorts();
    LinePorts(const LinePorts&) = delete;
    LinePorts& operator=(const LinePorts&) = delete;

    // A device on COMn.
    std::shared_ptr<LinePeer> Device(int16_t n);

private:
    QString prefix_;
    std::map<int16_t, std::shared_ptr<LinePeer>> peers_;
};
