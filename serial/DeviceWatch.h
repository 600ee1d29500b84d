#pragma once
// Wakes a caller that waits for a device path to come back (an adapter plugged in again, a link
// made again): inotify on every folder that leads to the path (for /dev/serial/by-id/X:
// /dev/serial/by-id, /dev/serial and /dev), so that a folder made again is watched too. Nothing
// ticks: the descriptor becomes readable only when something is made, moved in or changes
// there.
#include <QString>

#include <vector>

class DeviceWatch {
public:
    explicit DeviceWatch(QString path);
    ~DeviceWatch();
    DeviceWatch(const DeviceWatch&) = delete;
    DeviceWatch& operator=(const DeviceWatch&) = delete;

    // poll() it for POLLIN; -1 when inotify is not there.
    int Fd() const { return fd_; }
    // Whether any folder of the path is watched (a simulated device's name has none).
    bool Watching() const { return !watches_.empty(); }
    // Takes the events that came and watches the folders that have appeared meanwhile.
    void Drain();

private:
    void Arm();

    QString path_;
    int fd_ = -1;
    std::vector<int> watches_;
};
