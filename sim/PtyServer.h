#pragma once
// Serves the simulated device on a pseudo-terminal, so that a program opens it like a serial
// port. A pseudo-terminal has no modem lines: the port layer sees CTS on while the terminal's
// master side is open here, so pulling the cable closes the master (the program sees a
// hang-up) and plugging it in again makes a new terminal under a new path (a link path, when
// set, points to the current one and is removed while the cable is out).
#include "sim/Kv500Device.h"

#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

class PtyDeviceServer {
public:
    explicit PtyDeviceServer(kvsim::DeviceConfig config);
    ~PtyDeviceServer();
    PtyDeviceServer(const PtyDeviceServer&) = delete;
    PtyDeviceServer& operator=(const PtyDeviceServer&) = delete;

    // Before Open: a symbolic link to the current terminal (never replaces a file that is not
    // a link).
    void SetLinkPath(const QString& path) { linkPath_ = path; }
    // Status lines for the operator (Japanese), and the new terminal path after a re-plug.
    // Called from the serving thread.
    void SetStatusHandler(std::function<void(const QString&)> handler) { status_ = std::move(handler); }
    void SetTerminalHandler(std::function<void(const QString&)> handler) { terminal_ = std::move(handler); }
    void LoadMemory(const QByteArray& image);

    // Creates the terminal. False with *error (Japanese) when it cannot.
    bool Open(QString* error);
    QString SlavePath() const;

    // Serves on the calling thread until Stop(), RequestStop() or the command "quit". With
    // commandFd >= 0 it reads operator commands from it, one per line; its end of file only
    // ends the commands.
    void Run(int commandFd = -1);
    // Run on a thread of its own / end it.
    void Start();
    void Stop();
    // Ends Run soon; safe to call from a signal handler.
    void RequestStop() noexcept;

    // Operator commands: "on", "off", "unplug", "plug", "event TEXT" (escapes as in event
    // scripts), "status", "help", "quit". Returns the reply (Japanese). Thread-safe.
    QString Execute(const QString& command);

    QByteArray Memory() const;
    QStringList FrameNames() const;
    bool HostIsOpen() const;
    bool IsPlugged() const;

private:
    int64_t Now() const;
    bool OpenTerminal(QString* error);
    void CloseTerminal();
    void Hangup(int64_t now, QStringList* notes);
    bool UpdateLink(QString* error);
    void RemoveLink();
    void Step(int64_t now, QStringList* notes, QStringList* terminals);
    void Wake() noexcept;

    mutable std::mutex mutex_;
    kvsim::Kv500Device device_;
    QString linkPath_;
    std::function<void(const QString&)> status_;
    std::function<void(const QString&)> terminal_;

    int master_ = -1;
    QString slavePath_;
    bool hostOpen_ = false;
    bool opened_ = false;
    QByteArray pendingWrite_;

    int wakePipe_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    std::thread thread_;
    int64_t startNs_ = 0;
};
