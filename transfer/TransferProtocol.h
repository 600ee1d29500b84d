#pragma once
// The conversation with the device over one serial port: port (fixed or found), cable (CTS),
// model code, firmware version, then the memory image read block by block, or written block by
// block with a read-back of each written block. The protocol holds no widget; it talks to the
// window that runs it through TransferWindow, so the wizard, the command line and the tests all
// run the same code. Every step is written to the transfer trace (transfer/TransferTrace.h).
#include "serial/SerialLink.h"
#include "serial/SystemLog.h"
#include "settings/SettingsRecord.h"
#include "util/Failure.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

// What the protocol needs of the window that runs it. Everything is called on the thread that
// runs the transfer (a worker thread in the wizard: the window hands each call to its own
// thread); once the cancel flag is set the protocol calls only ReportFailure. Nothing here lets
// window events run: the protocol's waits sleep on the port and on its wake-up descriptor.
// What the user is to be told of how a transfer ended comes back in its outcome, not here.
class TransferWindow {
public:
    virtual ~TransferWindow() = default;
    // The one-line status text at the bottom; empty clears it. Red or black.
    virtual void ShowBottomMessage(const QString& text, bool red) = 0;
    // Shows the progress panel with the bar at 0.
    virtual void ShowProgress() = 0;
    // The progress bar, 0 ... 100.
    virtual void SetProgress(int percent) = 0;
    // The blocks done of the blocks to read or check, with each SetProgress of a block (kv500cli
    // shows them; the wizard's bar has the percentage only).
    virtual void SetBlockProgress(int /*done*/, int /*total*/) {}
    // The CTS lamp (green on, red off); called by every tick that reads the lines.
    virtual void SetCtsLamp(bool on) = 0;
    // The current page (1, 2 or 3); on page 3 a tick that sees CTS off calls EnableNext.
    // May be asked from another thread than the window's.
    virtual int16_t Page() const = 0;
    virtual void EnableNext() = 0;
    // Starts the 100 ms timer that calls TransferProtocol::TimerTick (from any thread) until the
    // window closes. Starting it again while it runs changes nothing.
    virtual void StartTimer() = 0;
    // A failure the window tells: a Program failure inside the transfer (e.g. 9 for a reply
    // longer than the reply buffer, the image builder's own errors; an empty source is the
    // window's module), after which the transfer ends as failed, or a Serial failure of a link
    // the transfer opened. After a cancel a Program failure is only logged. May come from
    // another thread than the window's.
    virtual void ReportFailure(const Failure& failure) = 0;
    // A failure whose number, source and line belong in the log only (the user is told in words,
    // through the failure page): the system log, and the service window's log box.
    virtual void LogFailure(const Failure& failure) { LogError(failure); }
};

// Why a transfer did not end well; the failure page names it.
enum class TransferFailure {
    None,
    Link,          // port, cable, a device that went away, a failed send
    Silent,        // the device stopped answering for the reply limit
    Denied,        // this user may not open the port (or any port, in detection)
    WrongModel,    // the other model is connected
    UnknownModel,  // a model code that is neither
    Version,       // a firmware version this tool does not support
    Verify,        // a block written does not read back the same
    Decode,        // the image read does not decode
    ImageBuild,    // the settings do not make an image (an overflow)
    Program,       // a program error (a reply too long)
    Cancelled,
};

// Result of ProgressPercent: done * 100 / max(done, total), to the nearest integer, halves to
// the even one. 0 when both are 0 or less.
int ProgressPercent(int done, int total);

// Model names used in messages and in the trace.
QString ProductName(int16_t deviceType);   // "Kavrin 500A" (5) / "Kavrin 500D" (otherwise)
QString ShortModelName(int16_t deviceType);  // "Ａタイプ" / "Ｄタイプ"

inline constexpr int kReplyBufferSize = 33;   // version reply and each 32-byte block
inline constexpr int kBlockSize = 32;
inline constexpr int kCableTickLimit = 30;    // ticks of 100 ms for the cable check
inline constexpr std::chrono::milliseconds kSilenceLimit{10000};  // then the device "does not answer"

// The bottom message of a device that has said nothing for the silence limit.
QString SilentDeviceText();
// A device whose image does not pass the decoder's checks (a write stopped part way).
QString DamagedDeviceText();
// The failure page's bottom message for a failure: the cable text for link failures, else what
// went wrong (the model, the version, the settings). firmVersion as the device gave it.
QString FailureText(TransferFailure failure, int16_t selectedType, int16_t connectedType, const QString& firmVersion);

// Why the fixed port COMn cannot be used now, told before a transfer starts: the explanation of
// a port this user may not open (also written to SYSTEM.LOG), or the in-use text; none when it
// can be opened.
std::optional<QString> FixedPortRefusal(int16_t n);
inline const QString kPortOpenErrorTitle = QStringLiteral("ポートオープンエラー");

class ProgramData;

// What a transfer is asked to do.
struct TransferJob {
    bool readMode = false;
    int16_t deviceType = DEVICE_TYPE_A;  // the type chosen: the one written, or expected by a read
    // Write: the settings written. Read: the settings shown; the progress over the first blocks
    // is measured against the length of their image.
    SettingsRecord record = DefaultSetting(DEVICE_TYPE_A);
    // The code tables that code the texts and the character-limit table a read chooses from;
    // outlives the transfer.
    const ProgramData& data;
};

// What the user is told of how a transfer ended (the port, the cable, the model, the version, a
// failed send or verify), in the words of an information box: the wizard shows it as one,
// kv500cli prints it. Told once the transfer has returned, before anything its owner says of the
// result.
struct TransferNotice {
    QString title;
    QString text;
};

// What a transfer found, filled in as it goes (so it is also there after a failure or cancel).
// failure None is success.
struct TransferOutcome {
    int16_t deviceType = 0;   // the job's type, or the one a read with detection found connected
    QString firmVersion;      // "1.23" once the device replied with three digits; empty before
    // Read: the settings decoded, with the character limits that code their texts; none when
    // the read failed or the device held no settings.
    std::optional<SettingsRecord> record;
    // Why it failed (None after success); connectedType: the model a wrong-model failure saw.
    TransferFailure failure = TransferFailure::None;
    int16_t connectedType = 0;
    // Write: the blocks from 0x0020 to the end offset, and those written and verified so far.
    int blocksToCheck = 0;
    int blocksWritten = 0;
    // A block was written but the write did not reach the end: the device holds part of the new
    // settings and part of the old.
    bool partlyWritten = false;
    int verifyAddress = -1;   // Verify: the block that read back different
    // What the transfer has to tell; none after success, a cancel, or a failure that the
    // failure page's words tell alone (a device that went away, a damaged image).
    std::optional<TransferNotice> notice = std::nullopt;

    bool Succeeded() const { return failure == TransferFailure::None; }
};

// The verify mismatch of a block, as the failure page and kv500cli tell it.
QString VerifyFailureText(int address);
// "本体には設定の一部だけが書き込まれています。…" with the blocks written; empty unless the outcome
// is partly written.
QString PartlyWrittenText(const TransferOutcome& found);
// What the failure page and kv500cli say of a failed transfer: the failure's text, and for a
// write stopped part way the partly-written text on a line of its own.
QString OutcomeText(const TransferOutcome& found, int16_t selectedType);

class TransferProtocol {
public:
    // job: what is written, or the type expected by a read.
    // watchedPort: the port a fixed transfer talks on and the timer watches (GetComPort).
    // autoDetect: scan COM1 ... COM9 for the model code (GetComAuto).
    TransferProtocol(TransferWindow& window, TransferJob job, int16_t watchedPort, bool autoDetect);
    // The same with the port and the detection from the preferences.
    TransferProtocol(TransferWindow& window, TransferJob job);
    ~TransferProtocol();   // does not close the port; see ClosePort
    TransferProtocol(const TransferProtocol&) = delete;
    TransferProtocol& operator=(const TransferProtocol&) = delete;

    // The whole transfer: trace start, port, cable, model, version, then the read or the write.
    // Its outcome (also Outcome() from then on): failure None after success, else why it ended
    // (Cancelled after a cancel; a fixed port refused inside the transfer ends it cancelled, or
    // Denied, and the window must close), with what to tell the user. Does not throw.
    [[nodiscard]] TransferOutcome StartTransfer();

    // The 100 ms tick, from any thread: tick count, CTS of the watched port into the connected
    // flag and the lamp, Next enabled on page 3 once CTS is off. While a transfer runs the
    // lines are read by the transfer's own thread (the tick wakes it); otherwise by the caller,
    // which then owns the port. Does nothing once cancelled.
    void TimerTick();
    // Sets the cancel flag and wakes the transfer: every wait ends at once and the transfer ends
    // as cancelled. Any thread, not from a signal handler.
    void Cancel();
    // Stop after the current block: a block being written is finished and verified first, then
    // the transfer ends as cancelled; outside a written block (and on a second request) the same
    // as Cancel. True when the stop waits for the block.
    bool RequestStop();
    bool StopPending() const;
    bool Cancelled() const;
    // True from the start of StartTransfer until it returns.
    bool Running() const;
    // Time without a byte from the device after which the bottom message says it does not
    // answer (kSilenceLimit; tests shorten it). The wait goes on.
    void SetSilenceLimit(std::chrono::milliseconds limit);
    // Time a wait for the device's reply to a frame may take before the transfer ends as
    // Silent (kv500cli); 0, the window's choice, waits until the user cancels.
    void SetReplyLimit(std::chrono::milliseconds limit);
    // Closes the transfer port when one is open, with its trace lines (ポートクローズ：n, then
    // ：成功 or ：失敗); the transfer port becomes 0. Also closes ports the detection left open.
    void ClosePort();

    bool IsReadMode() const;
    bool AutoDetect() const;        // scans the ports, else talks on the watched one
    bool Connected() const;
    int16_t TransferPort() const;   // 0 while none is chosen
    int16_t WatchedPort() const;
    int16_t TickCount() const;
    // The image buffer (kImageBufferSize bytes): what was read, or what was built to be written.
    const QByteArray& Image() const;
    // The end offset of the last read or write transfer's image (0 before).
    int ImageLength() const;
    // After a successful read: true when the device held no settings (byte 0x21 was 0xFF or
    // the length field 4096 or more), so the outcome has no record.
    bool DeviceWasEmpty() const;
    // The type, version and record found so far.
    const TransferOutcome& Outcome() const;

    // Writes this image instead of the one built from the job's record (tests, benchmarks). Its end
    // offset is taken from its length field; an empty array restores the built image.
    void SetImageToWrite(const QByteArray& image);
    // Frames, bytes and blocks of the last transfer (benchmarks, tests).
    struct Counters {
        int writeFrames = 0;    // "WO" frames sent
        int readFrames = 0;     // "RO" frames sent
        int64_t bytesSent = 0;
        int64_t bytesReceived = 0;
    };
    const Counters& Stats() const;

private:
    struct State;
    std::unique_ptr<State> d_;
};
