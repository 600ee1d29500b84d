/*
 * Takes monitor lines on the caller's thread and writes them to the register on a thread of its
 * own. AddLines and SetPort leave their data under mutex_ and wake Run, which opens the record,
 * then loops between waiting and Write. After the constructor, the record, the tracker, the list
 * of ended calls and the line count belong to the recording thread and need no lock. Finish asks
 * for a last Write and joins the thread. Any register error or overflow goes through Fail, after
 * which further lines are dropped.
 */
#include "register/MonitorRecording.h"

#include "util/Version.h"
#include "serial/PortMap.h"
#include "register/TransferRecording.h"
#include "serial/SystemLog.h"

#include <QDateTime>

#include <chrono>

MonitorRecording::MonitorRecording(int64_t startMs, std::optional<RegisterLocation> location,
                                   std::function<void(const QString&)> warning)
    : location_(std::move(location)), warning_(std::move(warning)) {
    // Where the register is, and the port's names below, are looked up on the caller's thread:
    // the preferences and the port map are the program's, not the recording's.
    if (!location_) location_ = ConfiguredRegisterLocation(&locationProblem_);
    record_.kind = TransferKind::Monitor;
    record_.programVersion = ProgramVersionString();
    record_.started = QDateTime::fromMSecsSinceEpoch(startMs, Qt::UTC);
    tracker_.SetSessionStart(startMs);
    // The tracker is driven only from Write, on the recording thread, so this list is filled
    // without the lock.
    tracker_.SetOnFinished([this](const Call& call) { endedCalls_.push_back(RecordedCallOf(call)); });
    // Started last, because Run uses the record and the tracker prepared above.
    thread_ = std::thread([this] { Run(); });
}

MonitorRecording::~MonitorRecording() { Finish(); }

void MonitorRecording::SetPort(int16_t comNumber) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (comNumber == port_ || failed_) return;
    }
    // The lookup runs without the lock, so the recording thread and AddLines are not held up by
    // it.
    const RecordedPort names = IdentifyPort(ComPortPath(comNumber));
    std::lock_guard<std::mutex> lock(mutex_);
    port_ = comNumber;
    portNames_ = names;
    portChanged_ = true;
    wake_.notify_one();
}

void MonitorRecording::AddLines(const QStringList& lines, int64_t ms) {
    if (lines.isEmpty()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_ || overflowed_ || finishing_) return;
    // Only the line that ends an empty queue has to wake the thread; those after it join the batch
    // being gathered.
    const bool first = unwritten_.empty();
    for (const QString& line : lines) unwritten_.push_back(SessionLine{ms, line});
    // The limit is 262144 lines, so a queue of 262145 is dropped whole and the recording stops.
    if (unwritten_.size() > kMaxUnwrittenLines) {
        unwritten_.clear();
        overflowed_ = true;
    }
    if (first || overflowed_) wake_.notify_one();
}

void MonitorRecording::Finish(TransferResult result, const QString& failureText) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The first call decides the result; the destructor's call after an explicit Finish
        // changes nothing.
        if (finished_) return;
        finished_ = finishing_ = true;
        result_ = result;
        failureText_ = failureText;
        wake_.notify_one();
    }
    // Joined after the lock is released, since the thread needs the mutex to write the last lines.
    if (thread_.joinable()) thread_.join();
}

std::optional<int64_t> MonitorRecording::Id() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return id_;
}

QString MonitorRecording::Warning() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return problem_;
}

size_t MonitorRecording::Unwritten() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return unwritten_.size();
}

void MonitorRecording::Fail(const QString& problem) {
    QString text;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (problem_.isEmpty()) problem_ = problem;
        failed_ = true;
        unwritten_.clear();
        text = problem_ + QStringLiteral("監視は記録せずに続けます。");
    }
    // The warning reaches the user whether the log takes it or not: on this thread no box.
    (void)AppendSysLogMsg(text);
    // Called with the mutex free, so a handler may ask for Warning or Id without a deadlock.
    if (warning_) warning_(text);
}

bool MonitorRecording::Open(std::unique_ptr<Register>& reg) {
    QString problem = locationProblem_;
    if (location_) reg = Register::Open(*location_, &problem);
    // Without a location there is no register, Begin is not tried, and the problem found in the
    // constructor is the one reported.
    std::optional<int64_t> id = reg ? reg->Begin(record_, &problem) : std::nullopt;
    if (!id) {
        reg.reset();
        Fail(problem);
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    id_ = id;
    return true;
}

// Writes what has come (and with last, completes the record). False when the register failed.
bool MonitorRecording::Write(Register& reg, bool last) {
    std::vector<SessionLine> lines;
    int16_t port = 0;
    bool portChanged = false;
    RecordedPort found;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The swap empties the queue in one short step, leaving AddLines free to go on while the
        // database works.
        lines.swap(unwritten_);
        port = port_;
        found = portNames_;
        portChanged = portChanged_;
        portChanged_ = false;
    }
    QString problem;
    const int64_t id = *id_;
    if (portChanged && port > 0) {
        record_.portNumber = port;
        record_.portPath = found.path;
        record_.portStableName = found.stableName;
        record_.usbSerial = found.usbSerial;
        if (!reg.SetPort(id, record_, &problem)) {
            Fail(problem);
            return false;
        }
    }
    // The calls as the monitor finds them; one gone quiet meanwhile ends now (by the wall
    // clock, which the session's times follow).
    for (const SessionLine& line : lines) tracker_.Feed(line.line, line.ms);
    tracker_.Advance(QDateTime::currentMSecsSinceEpoch());
    if (last) tracker_.Finish();
    if (!lines.empty() || !endedCalls_.empty()) {
        // Line numbers start at 1: with 3 lines written before, this batch begins at 4. written_
        // moves on only after the batch is stored.
        if (!reg.AppendSession(id, written_ + 1, lines, endedCalls_, &problem)) {
            Fail(problem);
            return false;
        }
        written_ += int(lines.size());
        endedCalls_.clear();
    }
    if (!last) return true;
    record_.ended = QDateTime::currentDateTimeUtc();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        record_.result = result_;
        record_.failureText = failureText_;
    }
    if (!reg.Finish(id, record_, &problem)) {
        Fail(problem);
        return false;
    }
    return true;
}

void MonitorRecording::Run() {
    std::unique_ptr<Register> reg;
    if (!Open(reg)) return;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Asleep until lines come (no timeout), then a second more to gather what follows.
        wake_.wait(lock, [this] { return finishing_ || overflowed_ || !unwritten_.empty() || portChanged_; });
        // New lines do not end this wait; finishing or an overflow does.
        if (!finishing_ && !unwritten_.empty()) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSessionFlushMs);
            wake_.wait_until(lock, until, [this] { return finishing_ || overflowed_; });
        }
        if (overflowed_) {
            lock.unlock();
            Fail(QStringLiteral("記録簿 %1 への書き込みが監視に追いつきません。").arg(reg->Location().Display()));
            return;
        }
        // Read under the lock. Once finishing_ is set AddLines takes no more, so the Write that
        // follows finds all the remaining lines.
        const bool last = finishing_;
        lock.unlock();
        const bool ok = Write(*reg, last);
        if (!ok || last) return;
        lock.lock();
    }
}
