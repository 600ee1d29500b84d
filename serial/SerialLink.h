#pragma once
// A serial link that its caller owns: opened by COM number or device path at 9600,n,8,1 with
// RTS raised, then written, read with a deadline, asked for CTS, closed. Every wait sleeps on
// the device's readiness in one poll() that also sees a hang-up and an optional wake-up
// descriptor (WakeUp below), so a caller sleeps until bytes arrive, its deadline passes, the
// line drops or the user acts. The descriptor is exposed for callers that sleep in their own
// event loop (a QSocketNotifier, a poll() of their own).
//
// A failed call goes to the reporter that the opener hands the link, with its routine text.
// A link is used by one thread at a time.
#include "platform/CommPort.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>

// Where the serial layer tells a failed call: the Windows error number, its Japanese text
// (serial/mdlAPIErr.h) and the routine text ("G_CommOpen()のCreateFile()").
using SerialReporter = std::function<void(int32_t number, const QString& text, const QString& routine)>;

// The reporter of the window program and kv500cli: ReportError (a SYSTEM.LOG line and the
// warning box of the UI services) with line 0.
SerialReporter SysLogReporter();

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

class SerialLink {
public:
    using Clock = std::chrono::steady_clock;

    enum class WaitResult {
        Ready,     // the bytes asked for are waiting
        TimedOut,  // the deadline passed first
        Woken,     // the wake-up descriptor became readable
        LineDown,  // the other side hung up, the device has gone, or a call failed
    };

    explicit SerialLink(SerialReporter report = SysLogReporter(), int wakeFd = -1);
    ~SerialLink();  // closes
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    // "COM3" / "3" through the port map, or a device path. Closes a link open before. False
    // when the device cannot be opened (reported as "G_CommOpen()のCreateFile()").
    bool Open(const QString& nameOrPath);
    bool Open(int comNumber);
    void Close();
    bool IsOpen() const { return handle_ != win::INVALID_HANDLE_VALUE; }
    win::HANDLE Handle() const { return handle_; }
    // poll() it for POLLIN; POLLHUP / POLLERR mean the line has dropped. -1 for a device living
    // in this process (or a closed link).
    int Descriptor() const;
    void SetWakeFd(int fd) { wakeFd_ = fd; }

    // Bytes waiting now, -1 when the link fails.
    int32_t Available();
    // Sleeps until count bytes are waiting (or the deadline, the wake-up, a hang-up).
    WaitResult WaitFor(size_t count, Clock::time_point deadline);
    // Takes what is waiting, at most buffer.size() bytes, without waiting; -1 on failure.
    int Read(std::span<uint8_t> buffer);
    // Waits for buffer.size() bytes, then reads them: Ready with the buffer filled, else what
    // stopped it (the bytes that came stay waiting).
    WaitResult ReadExactly(std::span<uint8_t> buffer, Clock::time_point deadline);
    // Writes all bytes within the write time-out (100 ms + the time the bytes take on the
    // line). False when they did not go out.
    bool Write(std::span<const uint8_t> bytes);

    // CTS (the cable indicator); false when it cannot be read.
    bool Cts();
    bool SetRts(bool on);
    // The line has dropped, as the calls and waits so far have shown.
    bool LineDown();

private:
    void Report(const QString& routine);

    SerialReporter report_;
    int wakeFd_ = -1;
    win::HANDLE handle_ = win::INVALID_HANDLE_VALUE;
    bool down_ = false;
};
