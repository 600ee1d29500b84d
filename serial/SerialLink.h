#pragma once
// A serial link that its caller owns, one per port it opens: opened by COM number or device
// path at 9600,n,8,1 with RTS raised, held exclusively, then written, read with a deadline,
// asked for CTS, closed. Every wait sleeps on the device's readiness in one poll() that also
// sees a hang-up and an optional wake-up descriptor (WakeUp below), so a caller sleeps until
// bytes arrive, its deadline passes, the line drops or the user acts. The descriptor is
// exposed for callers that sleep in their own event loop (a QSocketNotifier, a poll() of their
// own).
//
// A failed call goes to the reporter that the opener hands the link, with the system error
// number, its Japanese text and the routine text of SYSTEM.LOG ("G_CommOpen()のCreateFile()"),
// once per routine and number while the link stays open: a device that has gone fails every
// call, and a loop must not raise a box per pass. A link is used by one thread at a time.
#include "serial/PortAccess.h"
#include "util/Failure.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <utility>
#include <vector>

class LinkBackend;

// Where a link tells a failed call: a Serial failure with the error number, its Japanese text
// (serial/SystemErrorTexts.h) with why an open failed, the routine text as source and line 0. The
// owner of the link gives it; an empty one drops the failures.
using SerialReporter = std::function<void(const Failure& failure)>;

// A wake-up descriptor (an eventfd): Signal() from any thread, or from a signal handler, makes
// Fd() readable until Clear().
class WakeUp {
public:
    WakeUp();
    ~WakeUp();
    WakeUp(const WakeUp&) = delete;
    WakeUp& operator=(const WakeUp&) = delete;

    int Fd() const { return fd_; }
    void Signal() const;  // async-signal-safe
    void Clear() const;
    bool Signalled() const;

private:
    int fd_ = -1;
};

// The device path behind "COM3", "com3:", "3" (through the port map, serial/PortMap.h);
// any other text is a path or the name of a simulated device. Empty for a COM without one.
QString LinkDevicePath(const QString& nameOrPath);
// Whether the device could be opened now, without keeping it: missing, denied, held (by a link
// of this program too) or usable.
PortAccessCheck ProbeLink(const QString& nameOrPath);
inline PortAccessCheck ProbeLink(int comNumber) { return ProbeLink(QStringLiteral("COM") + QString::number(comNumber)); }

// What a COM that cannot be used is, in a word: 権限がありません, 使用中, 装置がありません,
// 開けません; empty for a usable one.
QString PortAccessWord(PortAccess access);
// The explanation of COMn (or a path) that this user may not open, as its refused open reports
// it: the group that gives access and how to join it, or the device's owner and mode.
QString DeniedPortText(const QString& nameOrPath);
inline QString DeniedPortText(int comNumber) { return DeniedPortText(QStringLiteral("COM") + QString::number(comNumber)); }
// Writes the refused open of COMn to SYSTEM.LOG, without a box.
void LogDeniedPort(int comNumber);
// A scan that could open no port because this user may open none of ports: says so, with each
// port's explanation (CR LF between them).
QString OnlyDeniedPortsText(const std::vector<int16_t>& ports);

class SerialLink {
public:
    using Clock = std::chrono::steady_clock;

    enum class WaitResult {
        Ready,     // the bytes asked for are waiting
        TimedOut,  // the deadline passed first
        Woken,     // the wake-up descriptor became readable
        LineDown,  // the other side hung up, the device has gone, or a call failed
    };

    explicit SerialLink(SerialReporter report, int wakeFd = -1);
    ~SerialLink();  // closes
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    // "COM3" / "3" through the port map, or a device path. Closes a link open before. False
    // when the device cannot be opened (reported as "G_CommOpen()のCreateFile()").
    bool Open(const QString& nameOrPath);
    bool Open(int comNumber);
    // Lets the device go (and its claim); true: the descriptor is released whatever close()
    // says, as a pulled adapter's is.
    bool Close();
    bool IsOpen() const { return backend_ != nullptr; }
    // The device path opened (or last tried).
    const QString& Path() const { return path_; }
    // errno of the last failed open, 0 after a good one.
    int OpenError() const { return openError_; }
    // poll() it for POLLIN; POLLHUP / POLLERR mean the line has dropped. -1 for a device living
    // in this process (or a closed link).
    int Descriptor() const;
    void SetWakeFd(int fd) { wakeFd_ = fd; }

    // Bytes waiting now, -1 when the link fails.
    int32_t Available();
    // Sleeps until count bytes are waiting (or the deadline, the wake-up, a hang-up).
    WaitResult WaitFor(size_t count, Clock::time_point deadline);
    // The same for at most ms milliseconds (-1: no limit).
    WaitResult WaitFor(size_t count, int ms);
    // Takes what is waiting, at most buffer.size() bytes, without waiting; -1 on failure.
    int Read(std::span<uint8_t> buffer);
    // Waits for buffer.size() bytes, then reads them: Ready with the buffer filled, else what
    // stopped it (the bytes that came stay waiting).
    WaitResult ReadExactly(std::span<uint8_t> buffer, Clock::time_point deadline);
    // Writes all bytes within 100 ms + the time the bytes take on the line. False when they
    // did not go out.
    bool Write(std::span<const uint8_t> bytes);

    // CTS (the cable indicator); false when it cannot be read.
    bool Cts();
    bool SetRts(bool on);
    // The line has dropped, as the calls and waits so far have shown.
    bool LineDown();

    // Sleeps until one of the links has input, has dropped its line or fails, wakeFd (when not
    // -1) is readable or ms (-1: no limit) have passed. The index of the first such link, -1
    // when none.
    static int WaitAny(std::span<SerialLink* const> links, int ms, int wakeFd = -1);

private:
    void Report(int err, const QString& routine);
    // Sleeps at most ms (-1: no limit) on the device and the wake-up; true when woken.
    bool Sleep(int ms);
    // Some bytes are in and bytes more are to come: sleeps while they are on the line.
    bool SleepForBytes(size_t bytes, Clock::time_point deadline);

    SerialReporter report_;
    int wakeFd_ = -1;
    std::unique_ptr<LinkBackend> backend_;
    QString path_;
    QString comName_;  // "COM3" when opened by number
    int openError_ = 0;
    bool failed_ = false;
    std::set<std::pair<QString, int32_t>> reported_;
};
