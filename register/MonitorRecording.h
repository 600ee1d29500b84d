#pragma once
// A session of the line monitor kept in the register: the window or kv500cli monitor makes one
// when it starts, tells it the port it watches and hands it every line with its arrival time.
// All the register's work happens on a thread of its own, so the monitor never waits for it:
// the record is opened there at once, the lines that came are written together at most a
// second after the first of them (one transaction), the calls found as they end, and the rest
// when the session ends. Nothing arrives, nothing runs: the thread sleeps without a timeout. A
// process that is killed leaves the record "interrupted" with the lines written so far. A
// register that cannot be opened or written stops the recording, not the monitor: the problem
// goes to SYSTEM.LOG and to the warning handler, once.
#include "monitor/CallTracker.h"
#include "register/Register.h"
#include "register/TransferRecording.h"

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

inline constexpr int kSessionFlushMs = 1000;       // lines wait at most this long to be written
inline constexpr size_t kMaxUnwrittenLines = 1 << 18;  // more waiting than this: the register cannot keep up

class MonitorRecording {
public:
    // startMs: the session's start (since the epoch), as its lines are stamped. location: the
    // register (nullopt: the configured one). warning: called once, on the recording's thread,
    // with the problem that stopped the recording.
    explicit MonitorRecording(int64_t startMs, std::optional<RegisterLocation> location = std::nullopt,
                              std::function<void(const QString&)> warning = {});
    ~MonitorRecording();  // Finish(Success) when not finished
    MonitorRecording(const MonitorRecording&) = delete;
    MonitorRecording& operator=(const MonitorRecording&) = delete;

    // The port watched now (COMn), kept with the record with its device, /dev/serial/by-id name
    // and USB serial (looked up here, once per port).
    void SetPort(int16_t comNumber);
    // Lines as the monitor shows them, arrived at ms (since the epoch).
    void AddLines(const QStringList& lines, int64_t ms);
    // The session has ended: writes what is left and completes the record, then returns.
    // failureText: why it ended when that was a failure (the port went away).
    void Finish(TransferResult result = TransferResult::Success, const QString& failureText = QString());

    // The clock to stamp the lines with: the session's own, from its start (a window that
    // shows the lines elsewhere too stamps them once, with this).
    int64_t NowMs() const { return clock_.NowMs(); }

    // The record's id once opened (for tests and messages).
    std::optional<int64_t> Id() const;
    // The problem that stopped the recording; empty while it records.
    QString Warning() const;
    // Lines handed over and not written yet.
    size_t Unwritten() const;

private:
    void Run();
    bool Open(std::unique_ptr<Register>& reg);
    bool Write(Register& reg, bool last);
    void Fail(const QString& problem);

    SessionClock clock_;
    std::optional<RegisterLocation> location_;
    QString locationProblem_;   // why there is no location
    std::function<void(const QString&)> warning_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<SessionLine> unwritten_;
    int16_t port_ = 0;
    RecordedPort portNames_;
    bool portChanged_ = false;
    bool finishing_ = false;
    bool finished_ = false;
    bool failed_ = false;
    bool overflowed_ = false;
    TransferResult result_ = TransferResult::Success;
    QString failureText_;
    QString problem_;
    std::optional<int64_t> id_;

    // The recording thread's own.
    TransferRecord record_;
    CallTracker tracker_;
    std::vector<RecordedCall> endedCalls_;
    int written_ = 0;
    std::thread thread_;
};
