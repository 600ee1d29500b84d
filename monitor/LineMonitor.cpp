#include "monitor/LineMonitor.h"

#include "util/Cp932.h"
#include "serial/mdlComm.h"
#include "serial/mdlLog.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include <poll.h>

namespace {

bool InMonitorRange(int16_t n) { return n >= kFirstMonitorPort && n <= kLastMonitorPort; }

}  // namespace

// ---- lines ------------------------------------------------------------------------------

std::vector<QByteArray> LineAssembler::Feed(const uint8_t* data, size_t size) {
    std::vector<QByteArray> lines;
    const auto* at = reinterpret_cast<const char*>(data);
    const char* const end = at + size;
    while (at < end) {
        // Up to the next CR, or as much as the pending line still takes.
        const size_t room = static_cast<size_t>(kMaxPendingLine - pending_.size());
        const size_t span = std::min(static_cast<size_t>(end - at), room);
        const auto* cr = static_cast<const char*>(std::memchr(at, '\r', span));
        pending_.append(at, cr ? cr - at : static_cast<qsizetype>(span));
        at = cr ? cr + 1 : at + span;
        if (cr || pending_.size() >= kMaxPendingLine) {
            lines.push_back(pending_);
            pending_.clear();
        }
    }
    return lines;
}

std::vector<QByteArray> LineAssembler::Feed(const QByteArray& bytes) {
    return Feed(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
}

namespace {

bool IsLeadByte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// The printable character of a double-byte CP932 code, or 0.
char16_t DoubleByteChar(uint8_t lead, uint8_t trail) {
    if (!IsLeadByte(lead) || trail < 0x40 || trail == 0x7F || trail > 0xFC) return 0;
    const char16_t c = cp932::CharOf(lead * 256 + trail);
    if (c == 0xFFFD || !QChar(c).isPrint()) return 0;
    return c;
}

}  // namespace

QString LineText(const QByteArray& line) {
    static const char kHex[] = "0123456789ABCDEF";
    QString text;
    text.reserve(line.size());
    for (qsizetype i = 0; i < line.size(); ++i) {
        const auto b = static_cast<uint8_t>(line[i]);
        if (b >= 0x20 && b <= 0x7E) {
            text.append(QLatin1Char(static_cast<char>(b)));
        } else if (b >= 0xA1 && b <= 0xDF) {
            text.append(QChar(char16_t(0xFF61 + (b - 0xA1))));  // half-width katakana
        } else if (const char16_t c = i + 1 < line.size() ? DoubleByteChar(b, static_cast<uint8_t>(line[i + 1])) : 0) {
            text.append(QChar(c));
            ++i;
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

bool OpenMonitorPort(int16_t n, const SerialReporter& report) {
    if (G_CommOpen(n, CommHooks{report, -1}) == -1) return false;
    G_SetupComm(n);
    return true;
}

LineMonitor::~LineMonitor() { CloseAll(); }

int LineMonitor::OpenAll() {
    assembler_.Clear();
    streaming_ = false;
    selected_ = 0;
    int count = 0;
    for (int16_t n = kFirstMonitorPort; n <= kLastMonitorPort; ++n) {
        opened_[static_cast<size_t>(n)] = false;
        // A missing or busy port would raise a warning box per port: probe silently first.
        if (G_CheckComm(n, report_) == -1) continue;
        if (!OpenMonitorPort(n, report_)) continue;
        opened_[static_cast<size_t>(n)] = true;
        ++count;
    }
    return count;
}

bool LineMonitor::Choose(int16_t n) {
    CloseAll();
    if (!InMonitorRange(n) || !OpenMonitorPort(n, report_)) return false;
    selected_ = n;
    return true;
}

void LineMonitor::CloseAll() {
    streaming_ = false;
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
    const int16_t probe = G_CheckComm(n, report_);
    item.enabled = probe == 0 || probe == 1;
    return item;
}

std::vector<int16_t> LineMonitor::OpenPorts() const {
    if (selected_ != 0) return {selected_};
    std::vector<int16_t> open;
    for (int16_t n = kFirstMonitorPort; n <= kLastMonitorPort; ++n)
        if (opened_[static_cast<size_t>(n)]) open.push_back(n);
    return open;
}

std::vector<int> LineMonitor::Descriptors() const {
    std::vector<int> fds;
    for (int16_t n : OpenPorts())
        if (const int fd = G_CommDescriptor(n); fd >= 0) fds.push_back(fd);
    return fds;
}

bool LineMonitor::InProcessPorts() const {
    for (int16_t n : OpenPorts())
        if (G_CommDescriptor(n) < 0) return true;
    return false;
}

// Each line goes to SYSTEM.LOG (the lines of one read in one append); a log that cannot be
// written is told once, not per line, until a line gets through again.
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

// The line of port n has dropped, or the port fails: the queue count tells a failing port
// (once), then the port is closed.
void LineMonitor::Lose(int16_t n, MonitorPoll& result) {
    G_GetReceiveLength(n);
    G_CommClose(n);
    if (n == selected_) selected_ = 0;
    opened_[static_cast<size_t>(n)] = false;
    result.lost = n;
}

// Takes what is waiting on the monitored port in one read. False when the port fails.
bool LineMonitor::ReadSelected(MonitorPoll& result) {
    const int16_t got = G_RcvWaiting(selected_, readBuffer_);
    if (got <= 0) {
        streaming_ = false;
        return got == 0;  // 0: nothing there this time
    }
    for (const QByteArray& line : assembler_.Feed(readBuffer_.data(), static_cast<size_t>(got)))
        result.lines << ExplainedLine(line);
    Log(result.lines);
    streaming_ = !assembler_.Pending().isEmpty();
    return true;
}

MonitorPoll LineMonitor::Poll(int maxMs, int wakeFd, int gatherMs) {
    MonitorPoll result;
    if (selected_ != 0) {
        const int16_t port = selected_;
        // A port with a descriptor is slept on directly; a hang-up or error, and a device living
        // in this process, take the serial layer's wait. While a line is half in and its bytes
        // keep coming, no wait for the next byte: a sleep of three gathers, then the read (one
        // that finds nothing ends the stream). A line's end is shown at most that late.
        const int fd = G_CommDescriptor(port);
        const bool onDescriptor = fd >= 0 && maxMs != 0;
        const bool streaming = onDescriptor && streaming_ && gatherMs > 0;
        if (!streaming) {
            bool layerWait = true;
            if (onDescriptor) {
                pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
                if (::poll(fds, wakeFd >= 0 ? 2 : 1, maxMs) <= 0) return result;  // the time is up
                if (fds[1].revents != 0 && fds[0].revents == 0) return result;      // woken
                layerWait = (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
            }
            if (layerWait) {
                const int32_t waiting = G_WaitReceive(port, 1, maxMs, wakeFd);
                if (waiting < 0) {
                    Lose(port, result);
                    return result;
                }
                if (waiting == 0) return result;  // the time is up, or woken
            }
        }
        // The first byte is in: let what follows come for a moment (a plain sleep: a hang-up or
        // Ctrl+C in it is seen by the next wait), then read once, without asking the count.
        if (gatherMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(streaming ? 3 * gatherMs : gatherMs));
        if (!ReadSelected(result)) Lose(port, result);
        return result;
    }

    const std::vector<int16_t> open = OpenPorts();
    if (open.empty()) return result;
    if (G_WaitAnyReceive(open, maxMs, wakeFd) == 0) return result;
    for (int16_t n : open) {
        const int32_t waiting = G_WaitReceive(n, 1, 0);
        if (waiting > 0) {
            selected_ = n;
            break;
        }
        if (waiting < 0) Lose(n, result);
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
