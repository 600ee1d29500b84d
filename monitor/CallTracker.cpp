#include "monitor/CallTracker.h"

#include "util/Cp932.h"

#include <QDateTime>
#include <QStringDecoder>

#include <algorithm>

// The session's time never goes back: a line with an earlier time than the one before (the
// clock was set back) takes the time before, and every later time moves by as much.
int64_t CallTracker::TimeOf(int64_t ms, bool* wentBack) {
    *wentBack = false;
    if (!started_) SetSessionStart(ms);
    int64_t t = ms + shift_;
    if (t < lastMs_) {
        *wentBack = true;
        shift_ += lastMs_ - t;
        t = lastMs_;
    }
    lastMs_ = t;
    return t;
}

void CallTracker::SetSessionStart(int64_t ms) {
    if (started_) return;
    started_ = true;
    sessionStartMs_ = lastMs_ = ms;
}

void CallTracker::Add(Call& call, int64_t t, const LineEventCode* code, const QString& text) {
    if (static_cast<int>(call.events.size()) >= kMaxCallEvents) {
        ++call.eventsLeftOut;
        return;
    }
    CallEvent e;
    e.ms = t;
    e.role = code ? code->role : LineEventRole::Other;
    e.digit = code ? code->digit : 0;
    e.text = text.left(kMaxEventText);
    call.events.push_back(std::move(e));
}

void CallTracker::Feed(const QString& shownLine, int64_t ms) {
    ++lines_;
    bool wentBack = false;
    const int64_t t = TimeOf(ms, &wentBack);
    if (open_ && t - open_->lastEventMs > quietMs_) Close(CallEnd::Quiet, open_->lastEventMs);

    const LineEventCode* code = ShownLineEventOf(shownLine);
    if (!code) {  // kept with its call, changes nothing
        if (!open_) {
            ++outsideLines_;
            return;
        }
        ++open_->otherLines;
        open_->timeWentBack = open_->timeWentBack || wentBack;
        Add(*open_, t, nullptr, shownLine);
        ++revision_;
        return;
    }

    const LineEventRole role = code->role;
    if (role == LineEventRole::LineOn && open_ && open_->lineOn) Close(CallEnd::NextLineOn, open_->lastEventMs);
    if (!open_) {
        open_.emplace();
        open_->number = nextNumber_++;
        open_->startMs = t;
        open_->startClockMs = ms;
    }
    Call& call = *open_;
    call.timeWentBack = call.timeWentBack || wentBack;
    call.lastEventMs = call.endMs = t;
    Add(call, t, code, shownLine);
    switch (role) {
    case LineEventRole::LineOn: call.lineOn = true; break;
    case LineEventRole::LineOff: break;
    case LineEventRole::DialEnd: call.dialEnd = true; break;
    case LineEventRole::Ringback: ++call.rings; break;
    case LineEventRole::Busy: ++call.busyTones; break;
    case LineEventRole::Incoming: call.incoming = true; break;
    case LineEventRole::Digit:
        if (call.digits.size() < kMaxCallDigits) call.digits += QLatin1Char(code->digit);
        ++call.digitCount;
        break;
    case LineEventRole::CallerNumber: ++call.callerNumberNotices; break;
    case LineEventRole::Charge: ++call.chargeNotices; break;
    case LineEventRole::ReasonCC: ++call.reasonCC; break;
    case LineEventRole::ReasonRT: ++call.reasonRT; break;
    case LineEventRole::Other: break;
    }
    ++revision_;
    if (role == LineEventRole::LineOff) Close(CallEnd::LineOff, t);
}

void CallTracker::Advance(int64_t ms) {
    if (open_ && ms + shift_ - open_->lastEventMs > quietMs_) Close(CallEnd::Quiet, open_->lastEventMs);
}

void CallTracker::Finish() {
    if (open_) Close(CallEnd::SessionEnd, open_->lastEventMs);
}

std::optional<int64_t> CallTracker::QuietDeadline() const {
    if (!open_) return std::nullopt;
    return open_->lastEventMs + quietMs_ + 1 - shift_;
}

void CallTracker::Close(CallEnd how, int64_t endMs) {
    Call call = std::move(*open_);
    open_.reset();
    call.end = how;
    call.endMs = endMs;
    finished_.push_back(std::move(call));
    if (static_cast<int>(finished_.size()) > kMaxKeptCalls) {
        finished_.pop_front();
        ++dropped_;
    }
    ++revision_;
    if (onFinished_) onFinished_(finished_.back());
}

std::vector<const Call*> CallTracker::Calls() const {
    std::vector<const Call*> calls;
    calls.reserve(finished_.size() + 1);
    for (const Call& c : finished_) calls.push_back(&c);
    if (open_) calls.push_back(&*open_);
    return calls;
}

SessionClock::SessionClock() : startMs_(QDateTime::currentMSecsSinceEpoch()), start_(std::chrono::steady_clock::now()) {}

int64_t SessionClock::NowMs() const {
    return startMs_ + std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
}

// ---- texts ------------------------------------------------------------------------------

QString CallSecondsText(int64_t ms) {
    const int64_t tenths = (std::max<int64_t>(ms, 0) + 50) / 100;
    return QStringLiteral("%1.%2").arg(tenths / 10).arg(tenths % 10);
}

QString CallEndText(const Call& call) {
    switch (call.end) {
    case CallEnd::Open: return QStringLiteral("継続中");
    case CallEnd::LineOff: return QStringLiteral("通話中OFF");
    case CallEnd::Quiet: return QStringLiteral("未終了（無音 %1 秒）").arg(kCallQuietMs / 1000);
    case CallEnd::NextLineOn: return QStringLiteral("未終了（次の通話中ON）");
    case CallEnd::SessionEnd: return QStringLiteral("未終了（監視終了）");
    }
    return QString();
}

QString CallDigitsText(const Call& call) {
    QString text = call.digits;
    if (call.digitCount > call.digits.size())
        text += QStringLiteral("…(+%1)").arg(call.digitCount - call.digits.size());
    return text;
}

QString CallBusyText(const Call& call) { return call.busyTones > 0 ? QStringLiteral("あり") : QStringLiteral("なし"); }

QString CallClockText(int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

QStringList CallColumnTitles() {
    return {QStringLiteral("開始"), QStringLiteral("時間"), QStringLiteral("呼出音の回数"), QStringLiteral("話中音"),
            QStringLiteral("受信した数字"), QStringLiteral("終了")};
}

QStringList CallColumns(const Call& call) {
    const QString digits = CallDigitsText(call);
    return {CallClockText(call.startClockMs), CallSecondsText(call.DurationMs()), QString::number(call.rings),
            CallBusyText(call), digits.isEmpty() ? QStringLiteral("-") : digits, CallEndText(call)};
}

QString CallEventText(const CallEvent& event, int64_t callStartMs) {
    const int64_t d = std::max<int64_t>(event.ms - callStartMs, 0);
    return QStringLiteral("+%1.%2 秒  %3").arg(d / 1000).arg(d % 1000, 3, 10, QLatin1Char('0')).arg(event.text);
}

// ---- session lines ----------------------------------------------------------------------

QString SessionLineText(int64_t ms, const QString& line) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss.zzz ")) + line;
}

QString SessionLinesText(const std::vector<SessionLine>& lines) {
    QString text;
    text.reserve(qsizetype(lines.size()) * 40);
    for (const SessionLine& line : lines) {
        if (!text.isEmpty()) text += QLatin1Char('\n');
        text += SessionLineText(line.ms, line.line);
    }
    return text;
}

namespace {

bool Digits(const QString& s, qsizetype at, qsizetype n, int* value) {
    int v = 0;
    for (qsizetype i = at; i < at + n; ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9') return false;
        v = v * 10 + (c - u'0');
    }
    *value = v;
    return true;
}

}  // namespace

std::optional<SessionLine> ParseSessionLine(const QString& text) {
    // "yyyy/MM/dd HH:mm:ss" then ".zzz" or not, then one blank.
    if (text.size() < 20) return std::nullopt;
    int y, mo, d, h, mi, se, ms = 0;
    if (!Digits(text, 0, 4, &y) || text[4] != u'/' || !Digits(text, 5, 2, &mo) || text[7] != u'/' ||
        !Digits(text, 8, 2, &d) || text[10] != u' ' || !Digits(text, 11, 2, &h) || text[13] != u':' ||
        !Digits(text, 14, 2, &mi) || text[16] != u':' || !Digits(text, 17, 2, &se))
        return std::nullopt;
    qsizetype at = 19;
    if (text.size() >= 24 && text[19] == u'.' && Digits(text, 20, 3, &ms)) at = 23;
    if (text.size() <= at || text[at] != u' ') return std::nullopt;
    const QDate date(y, mo, d);
    const QTime time(h, mi, se, ms);
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return SessionLine{QDateTime(date, time).toMSecsSinceEpoch(), text.mid(at + 1)};
}

int FeedSessionText(CallTracker& tracker, const QByteArray& bytes) {
    QByteArray body = bytes;
    if (body.startsWith("\xEF\xBB\xBF")) body.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    if (utf8.hasError()) text = cp932::Decode(body);
    int skipped = 0;
    for (QStringView piece : QStringView(text).split(u'\n')) {
        if (piece.endsWith(u'\r')) piece.chop(1);
        if (piece.isEmpty()) continue;
        const std::optional<SessionLine> line = ParseSessionLine(piece.toString());
        if (!line) {
            ++skipped;
            continue;
        }
        tracker.Feed(line->line, line->ms);
    }
    return skipped;
}
