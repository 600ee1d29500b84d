/*
 * Simulates the device as a state machine driven by timestamps. Received bytes gather into a
 * command line or a 32-byte data block; each finished frame is logged and may be answered through
 * one outgoing queue, where every byte carries the time it completes. Receiving, sending and
 * taking bytes first run the timed actions due by then, so switching, scripted events and
 * unplugging fall in order with the traffic. A write spans two frames, the WO line and its raw
 * data, joined by the pending address. The script parsers at the end do not touch device state.
 */
#include "sim/Kv500Device.h"

#include <algorithm>

namespace kvsim {

namespace {

const QByteArray kConfirmation("OK\r");
// The explicit length keeps the zero byte, at which construction from a plain C string would stop.
const QByteArray kGarbageModel("\xFF\x00\x43\x0D", 4);

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Command addresses refuse lower-case digits, while the \x escapes of event lines accept both
// cases through HexValue.
int UpperHexValue(char c)
{
    return c >= 'a' && c <= 'f' ? -1 : HexValue(c);
}

// "RO0040\r" / "WO0040\r" (upper-case digits only): the address, or -1.
int FrameAddress(const QByteArray& line)
{
    // Two letters, four digits and the CR make 7 bytes. "RO0040\r" yields 4 * 16 + 0 = 64. The
    // letters are left to the caller to check.
    if (line.size() != 7) return -1;
    int address = 0;
    for (int i = 2; i < 6; ++i) {
        const int v = UpperHexValue(line.at(i));
        if (v < 0) return -1;
        address = address * 16 + v;
    }
    return address;
}

QString Hex4(int address)
{
    return QStringLiteral("%1").arg(address, 4, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

QString ReceivedFrame::Name() const
{
    switch (kind) {
    case FrameKind::Version: return QStringLiteral("V");
    case FrameKind::Read: return QStringLiteral("RO") + Hex4(address);
    case FrameKind::Write: return QStringLiteral("WO") + Hex4(address);
    case FrameKind::WriteData: return QStringLiteral("DATA") + Hex4(address);
    case FrameKind::Unknown: break;
    }
    QString text = QStringLiteral("?");
    for (char c : bytes) {
        // Without the unsigned cast, bytes from 0x80 up could be negative and print as long hex
        // values. A CR comes out as <0D>.
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F) text += QLatin1Char(c);
        else text += QStringLiteral("<%1>").arg(u, 2, 16, QLatin1Char('0')).toUpper();
    }
    return text;
}

Kv500Device::Kv500Device(DeviceConfig config) : config_(std::move(config))
{
    Erase();
}

void Kv500Device::LoadMemory(const QByteArray& image)
{
    Erase();
    const int n = std::min<int>(static_cast<int>(image.size()), kMemorySize);
    for (int i = 0; i < n; ++i) memory_[i] = static_cast<uint8_t>(image.at(i));
}

QByteArray Kv500Device::Memory() const
{
    return QByteArray(reinterpret_cast<const char*>(memory_.data()), kMemorySize);
}

void Kv500Device::Erase()
{
    memory_.fill(0xFF);
}

QByteArray Kv500Device::ModelCode() const
{
    // Noise takes precedence over the swapped type. A model other than 'D' counts as 'A', so with
    // wrongModel it announces itself as "C1D\r".
    if (config_.faults.garbageModel) return kGarbageModel;
    char type = config_.model == 'D' ? 'D' : 'A';
    if (config_.faults.wrongModel) type = type == 'A' ? 'D' : 'A';
    QByteArray code("C1");
    code += type;
    code += '\r';
    return code;
}

void Kv500Device::SwitchOn(int64_t nowUs)
{
    // Cancels a pending automatic switch-on even if the device is already on. A repeated call then
    // returns without sending the model code again or restarting the script.
    powerOnAtUs_ = -1;
    if (on_) return;
    on_ = true;
    ResetLine();
    txFreeUs_ = std::max(txFreeUs_, nowUs);
    Queue(ModelCode(), nowUs);
    eventIndex_ = 0;
    // The first script step waits from the moment of switching on, not from the end of the model
    // code.
    eventBaseUs_ = nowUs;
}

void Kv500Device::SwitchOff(int64_t nowUs)
{
    powerOnAtUs_ = -1;
    on_ = false;
    // Pulls the receive clock back, so that input after the next switch-on is not timed behind
    // bytes of this session.
    rxFreeUs_ = std::min(rxFreeUs_, nowUs);
    DropUnsent(nowUs);
    ResetLine();
    flipAddress_ = -1;
    // Parks the script at its end; SwitchOn rewinds it to the first step.
    eventIndex_ = config_.events.size();
}

void Kv500Device::Unplug(int64_t nowUs)
{
    plugged_ = false;
    rxFreeUs_ = std::min(rxFreeUs_, nowUs);
    DropUnsent(nowUs);
    ResetLine();
    // Disarms the automatic unplug. After the cable is back, another frame has to arrive before
    // that timer runs again.
    lastFrameUs_ = -1;
}

void Kv500Device::Plug(int64_t)
{
    plugged_ = true;
}

void Kv500Device::HostOpened(int64_t nowUs)
{
    hostOpen_ = true;
    // Only the due time is noted here; Advance does the switching once that time has passed.
    if (config_.powerOnDelayMs >= 0 && !on_)
        powerOnAtUs_ = nowUs + int64_t(config_.powerOnDelayMs) * 1000;
}

void Kv500Device::HostClosed(int64_t nowUs)
{
    hostOpen_ = false;
    rxFreeUs_ = std::min(rxFreeUs_, nowUs);   // what the host had not sent yet is gone
    // In automatic mode closing the port also cancels a switch-on that is still pending, because
    // SwitchOff clears its time.
    if (config_.powerOnDelayMs >= 0) SwitchOff(nowUs);
}

// Bytes still on their way are lost; those complete on the line are the host's already.
void Kv500Device::DropUnsent(int64_t nowUs)
{
    while (!out_.empty() && out_.back().atUs > nowUs) out_.pop_back();
    // The line is free from now on, so the next reply does not wait behind the bytes just removed.
    txFreeUs_ = std::min(txFreeUs_, nowUs);
}

// Forgets a half-received command or data block, so a write cut short by power or cable never
// reaches memory.
void Kv500Device::ResetLine()
{
    line_.clear();
    lineOverflow_ = false;
    dataAddress_ = -1;
    data_.clear();
}

void Kv500Device::Queue(const QByteArray& bytes, int64_t startUs)
{
    if (!on_ || !plugged_) return;
    // The size check covers the whole reply, so an overflow drops all of it rather than queueing
    // its first part.
    if (out_.size() + size_t(bytes.size()) > kMaxOutgoing) {
        // A host that sends without reading: the reply is dropped, as a real device's buffer
        // would overflow, and the operator is told once per overflow.
        if (dropped_++ == 0 && notes_.size() < 100)
            notes_.append(QStringLiteral("送信待ちが %1 バイトを超えたため、応答を捨てます。").arg(kMaxOutgoing));
        return;
    }
    // The first reply that fits again reports how many were lost and resets the count, which lets
    // the next overflow be announced anew.
    if (dropped_ > 0) {
        if (notes_.size() < 100) notes_.append(QStringLiteral("応答を %1 件捨てました。").arg(dropped_));
        dropped_ = 0;
    }
    // A reply starts when the line is free. On a paced line idle at 0, "OK\r" completes its bytes
    // at 1042, 2084 and 3126; unpaced bytes all share the start time.
    int64_t t = std::max(startUs, txFreeUs_);
    for (char c : bytes) {
        if (config_.paced) t += kByteTimeUs;
        out_.push_back({t, static_cast<uint8_t>(c)});
    }
    txFreeUs_ = t;
}

void Kv500Device::SendRaw(const QByteArray& bytes, int64_t nowUs)
{
    Advance(nowUs);
    Queue(bytes, nowUs);
}

void Kv500Device::Receive(const QByteArray& bytes, int64_t nowUs)
{
    Receive(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()),
            nowUs);
}

void Kv500Device::Receive(const uint8_t* data, size_t size, int64_t nowUs)
{
    Advance(nowUs);
    for (size_t i = 0; i < size; ++i) {
        // Tested for each byte because a frame handled in this loop can pull the cable; the rest
        // of the buffer is then lost.
        if (!on_ || !plugged_) return;
        int64_t at = nowUs;
        if (config_.paced) {
            // Bytes arrive one after the other: seven bytes handed over at 0 on an idle line
            // complete at 1042 up to 7294, and the reply is timed from the last.
            rxFreeUs_ = std::max(rxFreeUs_, nowUs) + kByteTimeUs;
            at = rxFreeUs_;
        }
        const char c = static_cast<char>(data[i]);
        // During a write the bytes are taken raw, CR and LF included, since a block may hold any
        // value. Only the count of 32 ends it.
        if (dataAddress_ >= 0) {
            data_ += c;
            if (data_.size() == kBlockSize) HandleWriteData(at);
            continue;
        }
        if (c == '\n' && line_.isEmpty()) continue;   // a stray LF between frames
        // An overlong line keeps its first 64 bytes for the log. The CR is tested on the incoming
        // byte, so it still ends the line when it was not stored.
        if (line_.size() < kMaxLineLength) line_ += c;
        else lineOverflow_ = true;
        if (c == '\r') HandleLine(at);
    }
}

QStringList Kv500Device::TakeNotes()
{
    QStringList notes;
    notes.swap(notes_);
    return notes;
}

// Logs a frame; false when it pulled the cable instead of being answered.
bool Kv500Device::CountFrame(ReceivedFrame frame)
{
    lastFrameUs_ = frame.atUs;
    const int64_t at = frame.atUs;
    // Counts on regardless of log trimming or ClearFrames, so the cable fault always refers to the
    // Nth frame since construction.
    ++frameCount_;
    if (frames_.size() >= kMaxFrameLog) frames_.erase(frames_.begin(), frames_.begin() + kMaxFrameLog / 2);
    frames_.push_back(std::move(frame));
    if (config_.faults.cableAfterFrame > 0 && frameCount_ == config_.faults.cableAfterFrame) {
        Unplug(at);
        return false;
    }
    return true;
}

QByteArray Kv500Device::ReadBlock(int address) const
{
    // Addresses past the end read as erased memory: a read at 4080 returns 16 stored bytes and 16
    // of 0xFF, still a full block.
    QByteArray block(kBlockSize, '\xFF');
    for (int i = 0; i < kBlockSize; ++i) {
        const int a = address + i;
        if (a < kMemorySize) block[i] = static_cast<char>(memory_[a]);
    }
    return block;
}

void Kv500Device::HandleLine(int64_t atUs)
{
    ReceivedFrame frame;
    frame.bytes = line_;
    frame.atUs = atUs;
    const bool overflow = lineOverflow_;
    line_.clear();
    lineOverflow_ = false;

    if (!overflow) {
        if (frame.bytes == "V\r") {
            frame.kind = FrameKind::Version;
        } else if (frame.bytes.startsWith("RO") && FrameAddress(frame.bytes) >= 0) {
            frame.kind = FrameKind::Read;
            frame.address = FrameAddress(frame.bytes);
        } else if (frame.bytes.startsWith("WO") && FrameAddress(frame.bytes) >= 0) {
            frame.kind = FrameKind::Write;
            frame.address = FrameAddress(frame.bytes);
        }
    }
    // Copied because the frame is moved into the log before it is answered.
    const FrameKind kind = frame.kind;
    const int address = frame.address;
    if (!CountFrame(std::move(frame))) return;

    const int flip = flipAddress_;
    flipAddress_ = -1;   // only the very next frame is the verification read
    if (config_.faults.silent) return;

    switch (kind) {
    case FrameKind::Version: {
        QByteArray reply = config_.versionReply;
        // The number is cut to three digits and zero-padded: 7 is sent as "007" and 1234 as "234".
        if (config_.faults.badVersion >= 0)
            reply = QByteArray::number(config_.faults.badVersion % 1000).rightJustified(3, '0');
        Queue(reply + '\r', atUs);
        break;
    }
    case FrameKind::Read: {
        QByteArray block = ReadBlock(address);
        // Inverts only the copy being sent: a stored 0x12 goes out as 0xED and memory stays as
        // written.
        if (flip == address) block[0] = static_cast<char>(block.at(0) ^ 0xFF);
        Queue(block, atUs);
        break;
    }
    case FrameKind::Write:
        // From here Receive collects the next 32 bytes as data. A silent device returned above, so
        // it never enters this state.
        dataAddress_ = address;
        data_.clear();
        Queue(kConfirmation, atUs);
        break;
    case FrameKind::WriteData:
    case FrameKind::Unknown:
        break;
    }
}

void Kv500Device::HandleWriteData(int64_t atUs)
{
    ReceivedFrame frame;
    frame.kind = FrameKind::WriteData;
    frame.address = dataAddress_;
    frame.bytes = data_;
    frame.atUs = atUs;
    const int address = dataAddress_;
    const QByteArray data = data_;
    dataAddress_ = -1;
    data_.clear();
    flipAddress_ = -1;
    // A block whose arrival pulls the cable is logged but not stored.
    if (!CountFrame(std::move(frame))) return;

    for (int i = 0; i < kBlockSize; ++i) {
        // Bytes past the end of memory are discarded and do not wrap to address 0.
        if (address + i < kMemorySize) memory_[address + i] = static_cast<uint8_t>(data.at(i));
    }
    ++writes_;
    // Writes are numbered from 1, so the default flipVerify of 0 matches none.
    if (config_.faults.flipVerify == writes_) flipAddress_ = address;
    Queue(kConfirmation, atUs + (config_.paced ? kWriteCycleUs : 0));
}

void Kv500Device::Advance(int64_t nowUs)
{
    // Uses the planned time instead of now, so a late call does not shift the model code or the
    // script. This runs first because switching on rewinds the script.
    if (powerOnAtUs_ >= 0 && nowUs >= powerOnAtUs_) SwitchOn(powerOnAtUs_);

    // Each wait counts from the previous step's due time. After a switch-on at 0, waits of 100 and
    // 50 ms fall due at 100000 and 150000 us, even when both are played in one late call.
    while (on_ && eventIndex_ < config_.events.size()) {
        const EventStep& step = config_.events[eventIndex_];
        const int64_t due = eventBaseUs_ + int64_t(step.waitMs) * 1000;
        if (due > nowUs) break;
        Queue(step.bytes, due);
        eventBaseUs_ = due;
        ++eventIndex_;
    }

    if (config_.autoUnplugMs >= 0 && plugged_ && lastFrameUs_ >= 0) {
        // Waits for the queued replies to finish as well, so even a delay of 0 lets the last
        // answer out whole.
        const int64_t due = std::max(lastFrameUs_ + int64_t(config_.autoUnplugMs) * 1000, txFreeUs_);
        if (nowUs >= due) Unplug(due);
    }
}

size_t Kv500Device::Available(int64_t nowUs)
{
    Advance(nowUs);
    size_t n = 0;
    while (n < out_.size() && out_[n].atUs <= nowUs) ++n;
    return n;
}

QByteArray Kv500Device::Take(int64_t nowUs, size_t max)
{
    Advance(nowUs);
    QByteArray bytes;
    while (!out_.empty() && out_.front().atUs <= nowUs && static_cast<size_t>(bytes.size()) < max) {
        bytes += static_cast<char>(out_.front().value);
        out_.pop_front();
    }
    return bytes;
}

int64_t Kv500Device::NextWakeUs(int64_t nowUs)
{
    Advance(nowUs);
    int64_t next = -1;
    auto consider = [&next](int64_t t) {
        if (t >= 0 && (next < 0 || t < next)) next = t;
    };
    // The queue is in time order, so the first byte still in the future is the earliest. Bytes
    // already complete need no wake-up, as they can be taken now.
    for (const TimedByte& b : out_) {
        if (b.atUs > nowUs) {
            consider(b.atUs);
            break;
        }
    }
    consider(powerOnAtUs_);
    if (on_ && eventIndex_ < config_.events.size())
        consider(eventBaseUs_ + int64_t(config_.events[eventIndex_].waitMs) * 1000);
    // Has to match the due time in Advance; a later value here would make a sleeping caller pull
    // the cable late.
    if (config_.autoUnplugMs >= 0 && plugged_ && lastFrameUs_ >= 0)
        consider(std::max(lastFrameUs_ + int64_t(config_.autoUnplugMs) * 1000, txFreeUs_));
    return next;
}

QStringList Kv500Device::FrameNames() const
{
    QStringList names;
    for (const ReceivedFrame& f : frames_) names << f.Name();
    return names;
}

bool ParseEventLine(const QByteArray& line, QByteArray* bytes, QString* error)
{
    // Collected aside, so *bytes is unchanged on failure.
    QByteArray out;
    bool addCr = true;
    for (int i = 0; i < line.size(); ++i) {
        const char c = line.at(i);
        if (c != '\\') {
            out += c;
            continue;
        }
        if (i + 1 >= line.size()) {
            if (error) *error = QStringLiteral("行末の \\ の後に文字がありません");
            return false;
        }
        const char e = line.at(++i);
        switch (e) {
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case '\\': out += '\\'; break;
        case 'c':
            if (i + 1 != line.size()) {
                if (error) *error = QStringLiteral("\\c は行の最後にだけ書けます");
                return false;
            }
            addCr = false;
            break;
        case 'x': {
            // A digit missing at the end of the line counts as -1 and is refused like a wrong one.
            // "\x4f" gives 4 * 16 + 15 = 79, the letter O.
            const int hi = i + 1 < line.size() ? HexValue(line.at(i + 1)) : -1;
            const int lo = i + 2 < line.size() ? HexValue(line.at(i + 2)) : -1;
            if (hi < 0 || lo < 0) {
                if (error) *error = QStringLiteral("\\x の後には16進数2桁が必要です");
                return false;
            }
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
            break;
        }
        default:
            if (error) *error = QStringLiteral("不明なエスケープ \\%1 です").arg(QLatin1Char(e));
            return false;
        }
    }
    if (addCr) out += '\r';
    *bytes = out;
    return true;
}

bool ParseEventScript(const QByteArray& text, std::vector<EventStep>* steps, QString* error)
{
    std::vector<EventStep> result;
    const QList<QByteArray> lines = text.split('\n');
    int pendingWait = 0;
    for (int n = 0; n < lines.size(); ++n) {
        QByteArray line = lines.at(n);
        if (line.endsWith('\r')) line.chop(1);
        // An event that has to begin with '#' can be written with \x23, since only a literal '#'
        // marks a comment.
        if (line.isEmpty() || line.startsWith('#')) continue;
        QString lineError;
        if (line.startsWith("wait ")) {
            bool ok = false;
            const int ms = line.mid(5).trimmed().toInt(&ok);
            if (!ok || ms < 0 || ms > 3600000) {
                if (error)
                    *error = QStringLiteral("%1 行目: wait の後には 0～3600000 のミリ秒数を書いてください")
                                 .arg(n + 1);
                return false;
            }
            // Consecutive waits add up, capped at one hour: 1000 and then 500 delay the next event
            // by 1500 ms. Waits after the last event have no effect.
            pendingWait = std::min(pendingWait + ms, 3600000);
            continue;
        }
        EventStep step;
        step.waitMs = pendingWait;
        if (!ParseEventLine(line, &step.bytes, &lineError)) {
            if (error) *error = QStringLiteral("%1 行目: %2").arg(n + 1).arg(lineError);
            return false;
        }
        pendingWait = 0;
        result.push_back(std::move(step));
    }
    *steps = std::move(result);
    return true;
}

}  // namespace kvsim
