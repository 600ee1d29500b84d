#pragma once
// The Kavrin 500 as seen from its serial cable: its memory, power switch and cable, and the
// frames it answers. Nothing here touches a file descriptor: bytes come in with a time and go
// out with the time each one is complete on the line. Times are microseconds of any steady
// clock; the caller passes "now" to every call and times never go backwards.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace kvsim {

constexpr int kMemorySize = 4096;
constexpr int kBlockSize = 32;
constexpr int64_t kByteTimeUs = 1042;    // one byte of 8N1 at 9600 baud (10 bits)
constexpr int64_t kWriteCycleUs = 5000;  // EEPROM page write before the second "OK" (paced only)
constexpr int kMaxLineLength = 64;       // longer command lines are dropped as unknown
constexpr size_t kMaxFrameLog = 100000;  // the oldest half of the log goes beyond this
constexpr size_t kMaxOutgoing = 64 * 1024;  // replies beyond this many queued bytes are dropped

struct DeviceFaults {
    int cableAfterFrame = 0;   // > 0: the cable is pulled as frame N (1-based) arrives; unanswered
    bool silent = false;       // frames are logged but never answered
    bool garbageModel = false; // switching on sends noise instead of the model code
    bool wrongModel = false;   // switching on sends the other type's model code
    int badVersion = -1;       // >= 0: the version reply is this number (three digits)
    int flipVerify = 0;        // > 0: the read right after write N returns its byte 0 inverted
};

// One step of a line-event script: wait waitMs after the previous step, then send bytes.
struct EventStep {
    int waitMs = 0;
    QByteArray bytes;
};

struct DeviceConfig {
    char model = 'A';                  // 'A' or 'D'
    QByteArray versionReply = "123";   // reply text to "V", without its CR
    bool paced = true;                 // bytes at 9600 baud; false: everything at once
    int powerOnDelayMs = -1;           // >= 0: switch on this long after the host opens the port
                                       // (and off when it closes it)
    int autoUnplugMs = -1;             // >= 0: pull the cable this long after the last frame
    DeviceFaults faults;
    std::vector<EventStep> events;     // played after every switch-on
};

enum class FrameKind { Version, Read, Write, WriteData, Unknown };

struct ReceivedFrame {
    FrameKind kind = FrameKind::Unknown;
    int address = -1;    // Read, Write, WriteData
    QByteArray bytes;    // as received (the CR of a command line included)
    int64_t atUs = 0;    // when its last byte had arrived
    // "V", "RO0040", "WO0040", "DATA0040" or "?" + the printable bytes.
    QString Name() const;
};

struct TimedByte {
    int64_t atUs;
    uint8_t value;
};

class Kv500Device {
public:
    explicit Kv500Device(DeviceConfig config = {});

    const DeviceConfig& Config() const { return config_; }

    // Memory: 4096 bytes, erased = 0xFF. A shorter image is padded with 0xFF; bytes beyond
    // 4096 are ignored.
    void LoadMemory(const QByteArray& image);
    QByteArray Memory() const;
    void Erase();

    // The power switch and the cable (CTS follows the cable only). Switching off or pulling the
    // cable loses the bytes not yet complete on the line.
    void SwitchOn(int64_t nowUs);
    void SwitchOff(int64_t nowUs);
    void Unplug(int64_t nowUs);
    void Plug(int64_t nowUs);
    bool IsOn() const { return on_; }
    bool IsPlugged() const { return plugged_; }

    // The host opened / closed its port (drives the automatic switch).
    void HostOpened(int64_t nowUs);
    void HostClosed(int64_t nowUs);

    // Bytes from the host. Lost while the device is off or unplugged.
    void Receive(const uint8_t* data, size_t size, int64_t nowUs);
    void Receive(const QByteArray& bytes, int64_t nowUs);

    // Runs the timed actions (automatic switch, event script, automatic unplug) due by now.
    void Advance(int64_t nowUs);
    // Bytes complete on the line by now, and taking them.
    size_t Available(int64_t nowUs);
    QByteArray Take(int64_t nowUs, size_t max = SIZE_MAX);
    // The next moment something happens without further input (a byte completes, a timed
    // action runs), or -1 when nothing is on its way.
    int64_t NextWakeUs(int64_t nowUs);
    // Everything scheduled and not yet taken, in send order.
    const std::deque<TimedByte>& Outgoing() const { return out_; }

    // Sends bytes as they stand (a line event, its CR included by the caller).
    void SendRaw(const QByteArray& bytes, int64_t nowUs);

    // Notes for the operator since the last call (dropped replies), and taking them.
    QStringList TakeNotes();

    // Frames received so far (the most recent ones in a very long session).
    const std::vector<ReceivedFrame>& Frames() const { return frames_; }
    QStringList FrameNames() const;
    void ClearFrames() { frames_.clear(); }

private:
    void Queue(const QByteArray& bytes, int64_t startUs);
    void DropUnsent(int64_t nowUs);
    void ResetLine();
    void HandleLine(int64_t atUs);
    void HandleWriteData(int64_t atUs);
    bool CountFrame(ReceivedFrame frame);
    QByteArray ModelCode() const;
    QByteArray ReadBlock(int address) const;

    DeviceConfig config_;
    std::array<uint8_t, kMemorySize> memory_{};
    bool on_ = false;
    bool plugged_ = true;
    bool hostOpen_ = false;

    std::deque<TimedByte> out_;
    int64_t txFreeUs_ = 0;   // the device's line is busy until then
    int64_t rxFreeUs_ = 0;   // the host's bytes arrive one after the other

    QByteArray line_;
    bool lineOverflow_ = false;
    int dataAddress_ = -1;   // >= 0 while the 32 bytes of a write are awaited
    QByteArray data_;

    int64_t frameCount_ = 0;
    int64_t writes_ = 0;
    int flipAddress_ = -1;   // the verification read that comes out damaged

    int64_t powerOnAtUs_ = -1;
    int64_t lastFrameUs_ = -1;
    size_t eventIndex_ = 0;
    int64_t eventBaseUs_ = 0;

    std::vector<ReceivedFrame> frames_;
    QStringList notes_;
    int64_t dropped_ = 0;    // replies dropped since the queue was last full
};

// A line-event script: one event per line, sent followed by CR; "wait MS" pauses; empty lines
// and lines starting with '#' are skipped. Escapes: \r \n \t \\ \xHH, and \c at the end of a
// line leaves out the CR. Lines end with LF or CR LF. On failure *error says what and where.
bool ParseEventScript(const QByteArray& text, std::vector<EventStep>* steps, QString* error);
// One event line with its escapes; the CR is appended unless it ends with \c.
bool ParseEventLine(const QByteArray& line, QByteArray* bytes, QString* error);

}  // namespace kvsim
