#pragma once
// The device's side of a pseudo-terminal for serial tests: the master, whose slave the program
// opens as its serial device.
#include <QString>

#include <chrono>
#include <thread>

class DevicePty {
public:
    DevicePty();
    ~DevicePty();
    DevicePty(const DevicePty&) = delete;
    DevicePty& operator=(const DevicePty&) = delete;

    // The slave's path ("/dev/pts/3").
    QString Path() const;
    void Send(const char* bytes);
    // Hangs up after a while, from another thread (a cable pulled at any moment); the master is
    // no longer this object's.
    std::thread HangUpAfter(std::chrono::milliseconds ms);

    int master = -1;

private:
    QString path_;
};
