#pragma once
// Calls from the line events: the completed lines of a monitor session, each with its arrival
// time, grouped into calls. A call begins at 通話中ON, or at the first event after the previous
// call ended (a call seen from its middle), and ends at 通話中OFF; a call quiet for a minute, a
// second 通話中ON, or the end of the session end it unclosed. A call tells what its lines showed
// and nothing more: rings counted, busy tone, incoming call, the digits received, the notices.
// Lines that are no event code stay with the call they fall in and change nothing. The state
// is bounded whatever comes: digits, events, line texts and finished calls are kept up to caps
// (what is beyond is counted), and a time earlier than the one before counts as that one.
#include "monitor/LineEvents.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

inline constexpr int64_t kCallQuietMs = 60 * 1000;  // a call without events this long has ended
inline constexpr int kMaxCallDigits = 256;          // digits kept per call (more are counted)
inline constexpr int kMaxCallEvents = 512;          // events kept per call (more are counted)
inline constexpr int kMaxEventText = 80;            // characters kept of a line's text
inline constexpr int kMaxKeptCalls = 5000;          // finished calls kept (older ones dropped)

// How a call ended.
enum class CallEnd {
    Open,        // still going on
    LineOff,     // 通話中OFF: the one closed end
    Quiet,       // no event for kCallQuietMs
    NextLineOn,  // 通話中ON again without 通話中OFF between
    SessionEnd,  // the session ended before it did
};

struct CallEvent {
    int64_t ms = 0;                       // arrival, in the session's time (never going back)
    LineEventRole role = LineEventRole::Other;
    char digit = 0;                       // of a Digit
    QString text;                         // the line as shown, at most kMaxEventText characters
};

struct Call {
    int number = 0;        // 1, 2, ... within the session
    int64_t startMs = 0;   // the first event
    int64_t startClockMs = 0;  // the same as the line's time gave it (for the clock time shown)
    int64_t endMs = 0;     // 通話中OFF, else the last event
    int64_t lastEventMs = 0;
    CallEnd end = CallEnd::Open;
    bool lineOn = false;       // 通話中ON seen
    bool dialEnd = false;      // ダイヤル終了 seen
    bool incoming = false;     // 着信 seen
    int rings = 0;             // 着信音 counted
    int busyTones = 0;         // 話中音 counted
    QString digits;            // the digits received, in order (the first kMaxCallDigits)
    int digitCount = 0;        // all digits received
    int callerNumberNotices = 0, chargeNotices = 0, reasonCC = 0, reasonRT = 0;
    int otherLines = 0;        // lines that are no event code
    bool timeWentBack = false; // a line came with an earlier time than the one before
    std::vector<CallEvent> events;  // the first kMaxCallEvents, event codes and other lines
    int eventsLeftOut = 0;

    bool Closed() const { return end == CallEnd::LineOff; }
    int64_t DurationMs() const { return endMs - startMs; }
};

class CallTracker {
public:
    explicit CallTracker(int64_t quietMs = kCallQuietMs) : quietMs_(quietMs) {}

    // One completed line as the monitor shows it (or the bare code) and its arrival time in
    // milliseconds (since the epoch, or any origin the session keeps). The first line's time
    // is the session's start unless SetSessionStart came first.
    void Feed(const QString& shownLine, int64_t ms);
    void SetSessionStart(int64_t ms);
    // The time has come to ms without a line: ends the open call when it has been quiet too long.
    void Advance(int64_t ms);
    // The session is over: the open call ends unclosed.
    void Finish();

    // Called with every call as it ends (after it is kept).
    void SetOnFinished(std::function<void(const Call&)> handler) { onFinished_ = std::move(handler); }

    // The finished calls kept, oldest first, and the call going on (null when none).
    const std::deque<Call>& Finished() const { return finished_; }
    const Call* Open() const { return open_ ? &*open_ : nullptr; }
    // Finished calls, then the open one.
    std::vector<const Call*> Calls() const;
    // When the open call ends by quiet time unless an event comes first.
    std::optional<int64_t> QuietDeadline() const;
    bool Started() const { return started_; }
    int64_t SessionStartMs() const { return sessionStartMs_; }
    int64_t LastMs() const { return lastMs_; }   // the latest time seen
    int DroppedCalls() const { return dropped_; }
    int LinesOutsideCalls() const { return outsideLines_; }
    int LinesSeen() const { return lines_; }
    // Counts a change of the calls (a line that joined or ended one): a view draws again when it moved.
    uint64_t Revision() const { return revision_; }

private:
    void Close(CallEnd how, int64_t endMs);
    int64_t TimeOf(int64_t ms, bool* wentBack);
    void Add(Call& call, int64_t t, const LineEventCode* code, const QString& text);

    int64_t quietMs_;
    bool started_ = false;
    int64_t sessionStartMs_ = 0;
    int64_t lastMs_ = 0;
    int64_t shift_ = 0;  // added to the times given: what they went back by, all told
    std::deque<Call> finished_;
    std::optional<Call> open_;
    int nextNumber_ = 1;
    int dropped_ = 0;
    int outsideLines_ = 0;
    int lines_ = 0;
    uint64_t revision_ = 0;
    std::function<void(const Call&)> onFinished_;
};

// The clock a live session's lines are stamped with: the wall clock at its start, then the
// steady clock, so that a session's times never go back while it runs.
class SessionClock {
public:
    SessionClock();
    int64_t NowMs() const;  // since the epoch

private:
    int64_t startMs_;
    std::chrono::steady_clock::time_point start_;
};

// ---- texts of a call: the call list's columns, the command line's summary ---------------

// "12.3" (seconds, one decimal).
QString CallSecondsText(int64_t ms);
// "通話中OFF", "未終了（無音 60 秒）", ... ; "継続中" for an open call.
QString CallEndText(const Call& call);
// Digits as received; beyond the kept ones "…(+n)".
QString CallDigitsText(const Call& call);
// "あり" / "なし".
QString CallBusyText(const Call& call);
// The local date and time of ms since the epoch, "yyyy/MM/dd HH:mm:ss".
QString CallClockText(int64_t ms);
// The column titles: 開始, 時間, 呼出音の回数, 話中音, 受信した数字, 終了.
QStringList CallColumnTitles();
// One call's columns, in the titles' order (start as CallClockText, duration in seconds, rings,
// busy tone, digits or "-", how it ended).
QStringList CallColumns(const Call& call);
// An event as a line of the call's details: "+12.345 秒  !22 着信音".
QString CallEventText(const CallEvent& event, int64_t callStartMs);

// ---- session lines ----------------------------------------------------------------------

// A line of a session with its time: SYSTEM.LOG's "yyyy/MM/dd HH:mm:ss " + line, or the same
// with milliseconds "yyyy/MM/dd HH:mm:ss.zzz " + line.
QString SessionLineText(int64_t ms, const QString& line);
struct SessionLine {
    int64_t ms = 0;  // local time, since the epoch
    QString line;
};
// Lines as SessionLineText, one a line (LF between them).
QString SessionLinesText(const std::vector<SessionLine>& lines);
// The time and line of one of those lines; nullopt for a line without that time stamp.
std::optional<SessionLine> ParseSessionLine(const QString& text);
// A file of session lines (SYSTEM.LOG: CP932; UTF-8 when it reads as UTF-8; CR LF or LF) fed
// into the tracker in order. The number of lines without a time stamp (skipped).
int FeedSessionText(CallTracker& tracker, const QByteArray& bytes);
