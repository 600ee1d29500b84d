#pragma once
// The simulated device as an in-process serial port: the port layer talks to it through
// SimulatedPeer, a test or tool works its switch and cable. Bytes are paced by a steady clock.
#include "serial/SimulatedPort.h"
#include "sim/Kv500Device.h"

#include <functional>
#include <memory>
#include <mutex>

class SimulatedKv500 : public SimulatedPeer {
public:
    // Microseconds of a steady clock; the default is std::chrono::steady_clock.
    using Clock = std::function<int64_t()>;

    explicit SimulatedKv500(kvsim::DeviceConfig config = {}, Clock clock = {});

    // SimulatedPeer
    void HostOpened() override;
    void HostClosed() override;
    void HostWrite(const uint8_t* data, size_t size) override;
    size_t HostRead(uint8_t* buf, size_t max) override;
    size_t HostAvailable() override;
    int MsUntilNextByte() override;
    ModemLines Lines() override;   // CTS = cable plugged in

    // The user's hands.
    void SwitchOn();
    void SwitchOff();
    void Unplug();
    void Plug();
    void SendRaw(const QByteArray& bytes);

    bool IsOn() const;
    bool IsPlugged() const;
    bool HostIsOpen() const;
    void LoadMemory(const QByteArray& image);
    QByteArray Memory() const;
    std::vector<kvsim::ReceivedFrame> Frames() const;
    QStringList FrameNames() const;
    void ClearFrames();

private:
    int64_t Now() const;

    mutable std::mutex mutex_;
    kvsim::Kv500Device device_;
    Clock clock_;
    bool hostOpen_ = false;
};

// Creates a device and registers it under path (e.g. "sim:kv500").
inline std::shared_ptr<SimulatedKv500> RegisterSimulatedKv500(const QString& path,
                                                              kvsim::DeviceConfig config = {})
{
    auto device = std::make_shared<SimulatedKv500>(std::move(config));
    RegisterSimulatedPort(path, device);
    return device;
}
