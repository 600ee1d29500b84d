#include "monitor/LineMonitor.h"

#include "util/Cp932.h"
#include "serial/SystemLog.h"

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

QString DeviceGoneText(int16_t n) {
    return QStringLiteral("COM%1 の装置が外されました。接続されるのを待っています。").arg(n);
}

QString DeviceBackText(int16_t n) { return QStringLiteral("COM%1 の装置が接続されました。監視を続けます。").arg(n); }

// ---- the log box ------------------------------------------------------------------------

bool AppendToLogBox(QString& text, const QString& line) {
    text += line;
    text += QStringLiteral("\r\n");
    if (text.size() <= kLogBoxLimit) return false;
    text = text.right(kLogBoxKeep);
    return true;
}

// ---- ports ------------------------------------------------------------------------------

bool LineMonitor::OpenPort(int16_t n) {
    auto link = std::make_unique<SerialLink>(report_.serial);
    if (!link->Open(n)) return false;
    links_[static_cast<size_t>(n)] = std::move(link);
    return true;
}

LineMonitor::~LineMonitor() { CloseAll(); }

int LineMonitor::OpenAll() {
    CloseAll();
    assembler_.Clear();
    denied_.clear();
    int count = 0;
    for (int16_t n = kFirstMonitorPort; n <= kLastMonitorPort; ++n) {
        // A missing or busy port would raise a warning box per port: probe silently first.
        const PortAccess access = ProbeLink(n).access;
        if (access == PortAccess::NoPermission) {
            LogDeniedPort(n);
            denied_.push_back(n);
        }
        if (access != PortAccess::Usable) continue;
        if (OpenPort(n)) ++count;
    }
    return count;
}

QString LineMonitor::NoPortText() const {
    if (!denied_.empty()) return OnlyDeniedPortsText(denied_);
    return QStringLiteral("ポートは全て使用中、もしくは使用できません\r\n");
}

bool LineMonitor::Choose(int16_t n) {
    CloseAll();
    if (!InMonitorRange(n) || !OpenPort(n)) return false;
    selected_ = n;
    return true;
}

void LineMonitor::CloseAll() {
    streaming_ = false;
    selected_ = 0;
    waiting_ = 0;
    watch_.reset();
    for (auto& link : links_) link.reset();
}

LineMonitor::State LineMonitor::CurrentState() const {
    if (selected_ != 0) return State::Monitoring;
    if (waiting_ != 0) return State::Waiting;
    for (const auto& link : links_)
        if (link) return State::Scanning;
    return State::Idle;
}

bool LineMonitor::IsOpened(int16_t n) const { return InMonitorRange(n) && selected_ == 0 && Link(n); }

PortMenuItem LineMonitor::MenuItem(int16_t n) const {
    PortMenuItem item;
    item.checked = selected_ != 0 && n == selected_;
    item.enabled = InMonitorRange(n) && (Link(n) || ProbeLink(n).access == PortAccess::Usable);
    return item;
}

std::vector<int16_t> LineMonitor::OpenPorts() const {
    std::vector<int16_t> open;
    for (int16_t n = kFirstMonitorPort; n <= kLastMonitorPort; ++n)
        if (Link(n)) open.push_back(n);
    return open;
}

std::vector<int> LineMonitor::Descriptors() const {
    std::vector<int> fds;
    if (waiting_ != 0 && watch_->Fd() >= 0) fds.push_back(watch_->Fd());
    for (int16_t n : OpenPorts())
        if (const int fd = Link(n)->Descriptor(); fd >= 0) fds.push_back(fd);
    return fds;
}

bool LineMonitor::InProcessPorts() const {
    if (waiting_ != 0 && !watch_->Watching()) return true;
    for (int16_t n : OpenPorts())
        if (Link(n)->Descriptor() < 0) return true;
    return false;
}

// Each line goes to SYSTEM.LOG (the lines of one read in one append); a log that cannot be
// written is told once, not per line, until a line gets through again.
void LineMonitor::Log(const QStringList& lines) {
    if (lines.isEmpty()) return;
    const Expected<void> written = AppendSysLogMsgs(lines);
    if (written) {
        logFailureShown_ = false;
    } else if (!logFailureShown_) {
        logFailureShown_ = true;
        if (report_.systemLog) report_.systemLog(written.failure());
    }
}

// The line of port n has dropped, or the port fails: the queue count tells a failing port
// (once), then the port is closed.
void LineMonitor::Lose(int16_t n, MonitorPoll& result) {
    Link(n)->Available();
    ClosePort(n);
    result.lost = n;
    if (n != selected_) return;
    selected_ = 0;
    streaming_ = false;
    assembler_.Clear();
    // Waited for: the folders of its path are watched, and it may be back already. A
    // pseudo-terminal's number goes to whichever program asks next, so it is not waited for
    // (a link to one is).
    const QString path = LinkDevicePath(QStringLiteral("COM") + QString::number(n));
    if (!waitForDevice_ || path.startsWith(QStringLiteral("/dev/pts/"))) return;
    waiting_ = n;
    watch_ = std::make_unique<DeviceWatch>(path);
    TryReturn(result);
}

// Opens the port waited for again when its device can be opened (probed first: a device not
// yet usable raises no box).
bool LineMonitor::TryReturn(MonitorPoll& result) {
    if (ProbeLink(waiting_).access != PortAccess::Usable || !OpenPort(waiting_)) return false;
    selected_ = waiting_;
    result.resumed = waiting_;
    waiting_ = 0;
    watch_.reset();
    return true;
}

// Takes what is waiting on the monitored port in one read. False when the port fails.
bool LineMonitor::ReadSelected(MonitorPoll& result) {
    SerialLink& link = *Link(selected_);
    const int got = link.LineDown() ? -1 : link.Read(readBuffer_);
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
    if (waiting_ != 0) {
        // Sleeps on the folders of the device's path (a device in this process is looked at now
        // and then), then tries it.
        int ms = maxMs;
        if (!watch_->Watching()) ms = ms < 0 ? 50 : std::min(ms, 50);
        pollfd fds[2] = {{watch_->Fd(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, ms) > 0 && (fds[1].revents & POLLIN) && !(fds[0].revents & POLLIN)) return result;
        watch_->Drain();
        TryReturn(result);
        return result;
    }
    if (selected_ != 0) {
        const int16_t port = selected_;
        SerialLink& link = *Link(port);
        link.SetWakeFd(wakeFd);
        // While a line is half in and its bytes keep coming, no wait for the next byte: a sleep
        // of three gathers, then the read (one that finds nothing ends the stream). A line's end
        // is shown at most that late.
        const bool streaming = link.Descriptor() >= 0 && maxMs != 0 && streaming_ && gatherMs > 0;
        if (!streaming) {
            const SerialLink::WaitResult r = link.WaitFor(1, maxMs);
            if (r == SerialLink::WaitResult::LineDown) {
                Lose(port, result);
                return result;
            }
            if (r != SerialLink::WaitResult::Ready) return result;  // the time is up, or woken
        }
        // The first byte is in: let what follows come for a moment (a plain sleep: a hang-up or
        // Ctrl+C in it is seen by the next wait), then read once, without asking the count.
        if (gatherMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(streaming ? 3 * gatherMs : gatherMs));
        if (!ReadSelected(result)) Lose(port, result);
        return result;
    }

    const std::vector<int16_t> open = OpenPorts();
    if (open.empty()) return result;
    std::vector<SerialLink*> links;
    for (int16_t n : open) links.push_back(Link(n));
    if (SerialLink::WaitAny(links, maxMs, wakeFd) < 0) return result;
    for (int16_t n : open) {
        SerialLink& link = *Link(n);
        const int32_t waiting = link.LineDown() ? -1 : link.Available();
        if (waiting > 0) {
            selected_ = n;
            break;
        }
        if (waiting < 0) Lose(n, result);
    }
    if (selected_ == 0) return result;
    for (int16_t n : open)
        if (n != selected_) ClosePort(n);
    result.selected = selected_;
    return result;
}
