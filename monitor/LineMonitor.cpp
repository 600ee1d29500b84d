#include "monitor/LineMonitor.h"

#include "platform/PortMap.h"
#include "serial/mdlComm.h"
#include "serial/mdlLog.h"

#include <QFile>

#include <algorithm>

#include <sys/stat.h>

namespace {

constexpr int kMaxPollMs = 10;       // longest single wait
constexpr int kReadChunk = 4096;     // most bytes taken in one read
constexpr int kGoneCheckPolls = 10;  // idle polls between looks at the device file

struct EventCode {
    const char* code;
    const char* text;  // UTF-8
};

constexpr EventCode kEvents[] = {
    {"!A7", " 通話中ON"}, {"!22", " 着信音"},     {"!23", " 話中音"},         {"!2A", " 着信音"},
    {"!9B", " *"},        {"!9A", " 0"},          {"!91", " 1"},              {"!92", " 2"},
    {"!93", " 3"},        {"!94", " 4"},          {"!95", " 5"},              {"!96", " 6"},
    {"!97", " 7"},        {"!98", " 8"},          {"!99", " 9"},              {"!A5", " 着信"},
    {"!A6", " 通話中OFF"}, {"!AA", " ダイヤル終了"}, {"!E0", " 発信者番号通知"}, {"!E1", " 理由値CC"},
    {"!E2", " 料金通知"}, {"!E7", " 理由値RT"},
};

bool InMonitorRange(int16_t n) { return n >= kFirstMonitorPort && n <= kLastMonitorPort; }

}  // namespace

// ---- lines ------------------------------------------------------------------------------

std::vector<QByteArray> LineAssembler::Feed(const uint8_t* data, size_t size) {
    std::vector<QByteArray> lines;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\r') {
            lines.push_back(pending_);
            pending_.clear();
            continue;
        }
        pending_.append(static_cast<char>(data[i]));
        if (pending_.size() >= kMaxPendingLine) {
            lines.push_back(pending_);
            pending_.clear();
        }
    }
    return lines;
}

std::vector<QByteArray> LineAssembler::Feed(const QByteArray& bytes) {
    return Feed(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
}

QString EventExplanation(const QByteArray& line) {
    for (const EventCode& e : kEvents)
        if (line == e.code) return QString::fromUtf8(e.text);
    return QString();
}

QString LineText(const QByteArray& line) {
    static const char kHex[] = "0123456789ABCDEF";
    QString text;
    text.reserve(line.size());
    for (char c : line) {
        const auto b = static_cast<uint8_t>(c);
        if (b >= 0x20 && b <= 0x7E) {
            text.append(QLatin1Char(c));
        } else if (b >= 0xA1 && b <= 0xDF) {
            text.append(QChar(char16_t(0xFF61 + (b - 0xA1))));  // half-width katakana
        } else {
            text.append(QLatin1Char('<'));
            text.append(QLatin1Char(kHex[b >> 4]));
            text.append(QLatin1Char(kHex[b & 0x0F]));
            text.append(QLatin1Char('>'));
        }
    }
    return text;
}

QString ExplainedLine(const QByteArray& line) { return LineText(line) + EventExplanation(line); }

// ---- the log box ------------------------------------------------------------------------

bool AppendToLogBox(QString& text, const QString& line) {
    text += line;
    text += QStringLiteral("\r\n");
    if (text.size() <= kLogBoxLimit) return false;
    text = text.right(kLogBoxKeep);
    return true;
}

// ---- ports ------------------------------------------------------------------------------

bool OpenMonitorPort(int16_t n) {
    if (G_CommOpen(n) == -1) return false;
    G_SetupComm(n);
    return true;
}

LineMonitor::~LineMonitor() { CloseAll(); }

void LineMonitor::Watch(int16_t n) { device_[static_cast<size_t>(n)] = ComPortPath(n); }

int LineMonitor::OpenAll() {
    assembler_.Clear();
    selected_ = 0;
    int count = 0;
    for (int16_t n = kFirstMonitorPort; n <= kLastMonitorPort; ++n) {
        opened_[static_cast<size_t>(n)] = false;
        // A missing or busy port would raise a warning box per port: probe silently first.
        if (G_CheckComm(n) == -1) continue;
        if (!OpenMonitorPort(n)) continue;
        opened_[static_cast<size_t>(n)] = true;
        Watch(n);
        ++count;
    }
    return count;
}

bool LineMonitor::Choose(int16_t n) {
    CloseAll();
    if (!InMonitorRange(n) || !OpenMonitorPort(n)) return false;
    selected_ = n;
    Watch(n);
    return true;
}

void LineMonitor::CloseAll() {
    if (selected_ != 0) {
        G_CommClose(selected_);
        selected_ = 0;
    } else {
        for (int16_t n = kFirstMonitorPort; n <= kLastMonitorPort; ++n) {
            if (!opened_[static_cast<size_t>(n)]) continue;
            opened_[static_cast<size_t>(n)] = false;
            G_CommClose(n);
        }
    }
}

LineMonitor::State LineMonitor::CurrentState() const {
    if (selected_ != 0) return State::Monitoring;
    for (bool o : opened_)
        if (o) return State::Scanning;
    return State::Idle;
}

bool LineMonitor::IsOpened(int16_t n) const { return InMonitorRange(n) && opened_[static_cast<size_t>(n)]; }

PortMenuItem LineMonitor::MenuItem(int16_t n) const {
    PortMenuItem item;
    item.checked = selected_ != 0 && n == selected_;
    const int16_t probe = G_CheckComm(n);
    item.enabled = probe == 0 || probe == 1;
    return item;
}

// A device file that has disappeared: a USB adapter pulled out, a pseudo-terminal whose other
// side has closed it.
bool LineMonitor::Gone(int16_t n) const {
    const QString& path = device_[static_cast<size_t>(n)];
    if (!path.startsWith(QLatin1Char('/'))) return false;
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) != 0;
}

// Each line goes to SYSTEM.LOG (the lines of one read in one append, the file closed after it); a log that cannot be written is told once, not per line, until
// a line gets through again.
void LineMonitor::Log(const QStringList& lines) {
    if (lines.isEmpty()) return;
    const int err = AppendSysLogMsgs(lines);
    if (err == 0) {
        logFailureShown_ = false;
    } else if (!logFailureShown_) {
        logFailureShown_ = true;
        ShowSysLogError(err);
    }
}

bool LineMonitor::ReadSelected(MonitorPoll& result, int32_t waited) {
    const int16_t port = selected_;
    // The wait has just counted the bytes; otherwise ask (a failure is reported there).
    const int32_t waiting = waited > 0 ? waited : G_GetReceiveLength(port);
    if (waiting < 0 || (waiting == 0 && Gone(port))) {
        G_CommClose(port);
        selected_ = 0;
        result.lost = port;
        return false;
    }
    if (waiting == 0) return false;
    const int want = std::min<int32_t>(waiting, kReadChunk);
    std::vector<uint8_t> buffer(static_cast<size_t>(want));
    const int16_t got = G_RcvMsgByte(port, buffer, static_cast<int16_t>(want));
    if (got <= 0) return false;  // nothing read this time
    for (const QByteArray& line : assembler_.Feed(buffer.data(), static_cast<size_t>(got))) {
        result.lines << ExplainedLine(line);
    }
    Log(result.lines);
    return true;
}

MonitorPoll LineMonitor::Poll(int maxMs) {
    MonitorPoll result;
    maxMs = std::clamp(maxMs, 0, kMaxPollMs);
    if (selected_ != 0) {
        // On a quiet line sleep on the port until the first byte comes; while bytes keep
        // coming, sleep the whole time and take them in one batch.
        const int32_t waiting = G_WaitReceive(selected_, busy_ ? kReadChunk : 1, maxMs);
        // Nothing waiting: only look now and then whether the device has gone. Bytes or a
        // failure: the poll proper (the queue count, which reports a failure, and the read).
        if (waiting == 0 && ++idlePolls_ < kGoneCheckPolls) return result;
        idlePolls_ = 0;
        busy_ = ReadSelected(result, waiting);
        return result;
    }

    std::vector<int16_t> open;
    for (int16_t n = kFirstMonitorPort; n <= kLastMonitorPort; ++n)
        if (opened_[static_cast<size_t>(n)]) open.push_back(n);
    if (open.empty()) return result;
    // Sleep on each port in turn for its share of the time, until one has bytes.
    const int slice = std::max(1, maxMs / static_cast<int>(open.size()));
    bool stirred = false;
    for (int16_t n : open) {
        if (G_WaitReceive(n, 1, maxMs > 0 ? slice : 0) != 0) {
            stirred = true;
            break;
        }
    }
    if (!stirred && ++idlePolls_ < kGoneCheckPolls) return result;
    idlePolls_ = 0;

    for (int16_t n : open) {
        const int32_t waiting = G_GetReceiveLength(n);
        if (waiting > 0) {
            selected_ = n;
            break;
        }
        if (waiting < 0 || Gone(n)) {
            opened_[static_cast<size_t>(n)] = false;
            G_CommClose(n);
            result.lost = n;
        }
    }
    if (selected_ == 0) return result;
    for (int16_t n : open) {
        if (n == selected_) continue;
        if (opened_[static_cast<size_t>(n)]) G_CommClose(n);
        opened_[static_cast<size_t>(n)] = false;
    }
    opened_[static_cast<size_t>(selected_)] = false;  // taken
    result.selected = selected_;
    return result;
}
