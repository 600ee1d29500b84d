/*
 * Feeds queued bytes to the port layer through simulated peers that are registered by name and
 * mapped to COM numbers.
 */
#include "tests/support/LinePorts.h"

#include "serial/PortMap.h"

#include <gtest/gtest.h>

size_t LinePeer::HostRead(uint8_t* buf, size_t max) {
    size_t n = 0;
    // A short read takes what is queued and leaves the rest; an empty queue gives 0 without
    // waiting.
    while (n < max && !bytes.empty()) {
        buf[n++] = bytes.front();
        bytes.pop_front();
    }
    return n;
}

LinePorts::LinePorts(QString prefix) : prefix_(std::move(prefix)) {
    SetSerialDeviceProvider([] { return PresentSerialDevices{}; });
}

LinePorts::~LinePorts() {
    for (auto& [n, p] : peers_) RegisterSimulatedPort(prefix_ + QString::number(n), nullptr);
    SetSerialDeviceProvider({});
}

std::shared_ptr<LinePeer> LinePorts::Device(int16_t n) {
    auto p = std::make_shared<LinePeer>();
    RegisterSimulatedPort(prefix_ + QString::number(n), p);
    EXPECT_TRUE(SetComPortPath(n, prefix_ + QString::number(n)));
    peers_[n] = p;
    return p;
}
