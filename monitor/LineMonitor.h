#pragma once
// Watching the device's line events on a serial port: the lines it sends (bytes up to a CR),
// their explanations, the log box's trim rule, and the ports watched (every free port at start,
// then the first one on which data arrives, or the one the user picks).
#include "monitor/LineEvents.h"
#include "serial/DeviceWatch.h"
#include "serial/SerialLink.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// ---- lines ------------------------------------------------------------------------------

// A line that grows to this many bytes without a CR is completed as a line of its own, and the
// bytes after it start the next one: nothing is lost and no line grows without bound.
inline constexpr int kMaxPendingLine = 1024;

// Splits the received bytes into lines: a CR (0x0D) ends a line, every other byte (LF
// included) belongs to it.
class LineAssembler {
public:
    // Takes the bytes in order; returns the lines they completed, without their CR.
    std::vector<QByteArray> Feed(const uint8_t* data, size_t size);
    std::vector<QByteArray> Feed(const QByteArray& bytes);
    const QByteArray& Pending() const { return pending_; }
    void Clear() { pending_.clear(); }

private:
    QByteArray pending_;
};

// The line as text in CP932: printable ASCII, half-width katakana and printable double-byte
// characters (full-width letters, kanji) as their characters; every other byte (controls such
// as LF, a lead byte without a trail that makes a character, bytes that form no character) as
// "<XX>" in hexadecimal, so that no byte can break a line or hide.
QString LineText(const QByteArray& line);

// LineText followed by the explanation: what the log box shows and SYSTEM.LOG records.
QString ExplainedLine(const QByteArray& line);

// ---- the log box ------------------------------------------------------------------------

inline constexpr int kLogBoxLimit = 16383;  // more than this ...
inline constexpr int kLogBoxKeep = 8192;    // ... keeps only the last this many characters

// Appends line + CR LF, then applies the trim rule. True when the text was cut.
bool AppendToLogBox(QString& text, const QString& line);

// ---- ports ------------------------------------------------------------------------------

inline constexpr int16_t kFirstMonitorPort = 1;
inline constexpr int16_t kLastMonitorPort = 9;

// How long a wake-up on the first byte goes on gathering what follows before the one read.
inline constexpr int kGatherMs = 2;

// A menu item of port n: checked when it is the monitored port, enabled when the monitor holds
// it or it could be opened.
struct PortMenuItem {
    bool checked = false;
    bool enabled = false;
};

// What one poll brought.
struct MonitorPoll {
    int16_t selected = 0;          // > 0: data arrived on this port, which is monitored now
    QStringList lines;             // completed lines, explained (each already in SYSTEM.LOG)
    int16_t lost = 0;              // > 0: this port has gone and was closed (and is waited for)
    int16_t resumed = 0;           // > 0: the device of this port has come back, monitored again
};

// What the monitor says once when the device of the monitored port goes, and when it is back.
QString DeviceGoneText(int16_t n);
QString DeviceBackText(int16_t n);

// Where the monitor tells what fails; its owner gives both.
struct MonitorReporter {
    SerialReporter serial;  // the failed calls of the links it opens
    // SYSTEM.LOG that cannot take the lines: the writer's failure (AppendSysLogMsgs), once until
    // a line gets through again.
    std::function<void(const Failure& failure)> systemLog;
};

class LineMonitor {
public:
    enum class State { Idle, Scanning, Monitoring, Waiting };

    explicit LineMonitor(MonitorReporter report) : report_(std::move(report)) {}
    ~LineMonitor();  // closes the ports it holds
    LineMonitor(const LineMonitor&) = delete;
    LineMonitor& operator=(const LineMonitor&) = delete;

    // Opens every port COM1 ... COM9 that is there and free. Ports that are missing or in use
    // are skipped without a message (probed first); one this user may not open goes to
    // SYSTEM.LOG. The number of ports opened.
    int OpenAll();
    // Why OpenAll opened nothing: the ports this user may not open, when there were only such,
    // else "ポートは全て使用中、もしくは使用できません" (CR LF after it).
    QString NoPortText() const;
    // Closes the monitored ports, then opens port n alone. False (no port monitored) when it
    // could not be opened.
    bool Choose(int16_t n);
    // Closes the selected port, or every port opened by OpenAll (and stops waiting).
    void CloseAll();
    // A monitored port whose device goes: waited for until the same path opens again (the window,
    // kv500cli monitor), or closed, leaving the monitor idle (the default, monitor --once, and
    // a pseudo-terminal named by its number).
    void SetWaitForDevice(bool wait) { waitForDevice_ = wait; }

    State CurrentState() const;
    int16_t Selected() const { return selected_; }
    bool IsOpened(int16_t n) const;
    PortMenuItem MenuItem(int16_t n) const;
    const QByteArray& Pending() const { return assembler_.Pending(); }

    // Sleeps on the open ports until one has bytes or drops its line, wakeFd (when not -1) is
    // readable or maxMs (-1: no limit) have passed: one poll() over all of them, no ticks.
    // Then, while scanning, it takes the first port (in order 1 ... 9) with waiting bytes and
    // closes the others; while monitoring it gathers for gatherMs what follows the first byte
    // and reads once, completing lines. While a line is half in, the next call does not wait
    // for a byte but sleeps three gathers (the line's bytes are on their way) and reads. A port
    // whose line has dropped is closed (lost). Every completed line is written to SYSTEM.LOG (a
    // log that cannot be written goes to the reporter for the log).
    // While waiting for a device that went, it sleeps on the folders that lead to its path and
    // opens it again once it is there (resumed). With no port open it returns at once.
    MonitorPoll Poll(int maxMs, int wakeFd = -1, int gatherMs = kGatherMs);

    // The descriptors a caller's event loop may sleep on for the open ports (POLLIN; a hang-up
    // wakes it too), or for the folders of a device waited for. InProcessPorts(): open ports
    // without one (devices living in this process), or such a device waited for.
    std::vector<int> Descriptors() const;
    bool InProcessPorts() const;

private:
    std::vector<int16_t> OpenPorts() const;
    SerialLink* Link(int16_t n) const { return links_[static_cast<size_t>(n)].get(); }
    bool OpenPort(int16_t n);
    void ClosePort(int16_t n) { links_[static_cast<size_t>(n)].reset(); }
    void Lose(int16_t n, MonitorPoll& result);
    bool ReadSelected(MonitorPoll& result);
    void Log(const QStringList& lines);
    bool TryReturn(MonitorPoll& result);

    MonitorReporter report_;
    int16_t selected_ = 0;
    std::vector<int16_t> denied_;  // the last OpenAll's ports this user may not open
    std::array<std::unique_ptr<SerialLink>, kLastMonitorPort + 1> links_;  // [n]: COMn while open
    LineAssembler assembler_;
    std::array<uint8_t, 4096> readBuffer_{};  // most bytes taken in one read
    bool streaming_ = false;  // the last read brought bytes of a line not yet complete
    bool logFailureShown_ = false;
    bool waitForDevice_ = false;
    int16_t waiting_ = 0;                  // the port whose device is waited for
    std::unique_ptr<DeviceWatch> watch_;   // its folders while waiting
};
