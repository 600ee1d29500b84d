#include "transfer/TransferProtocol.h"

#include "settings/DecodedLimits.h"

#include "serial/mdlComm.h"
#include "serial/mdlLog.h"
#include "settings/DeviceImage.h"
#include "settings/ProgramData.h"
#include "settings/SettingsRecord.h"
#include "transfer/ComuniTrace.h"
#include "util/AppError.h"
#include "util/ErrorReport.h"

#include <QDateTime>

#include <poll.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <exception>
#include <set>
#include <vector>

namespace {

constexpr int kSubscriptOutOfRange = 9;  // run-time error of a reply longer than its buffer
constexpr int32_t kCodeGraceMs = 20;      // a model code's 4 bytes take about 4 ms at 9600 baud

const QString kTitle = QStringLiteral("設定内容の転送");
const QString kRetryText = QStringLiteral("[OK]ボタンをクリックしてから再び転送処理を行ってください。");
const QString kFailedText = QStringLiteral("設定内容の転送に失敗しました。");
const QString kPowerOnPrompt = QStringLiteral("本体の電源スイッチ(POWER)をONにして下さい。");

QString Hex4(int address) { return QStringLiteral("%1").arg(address, 4, 16, QLatin1Char('0')).toUpper(); }

// Thrown inside the transfer for a program error, with the line it arose on; StartTransfer
// hands it to the window.
struct ProgramError {
    AppError error;
    int32_t line;
};

using Clock = std::chrono::steady_clock;

// Sleeps until fd is readable.
void SleepOn(int fd) {
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
}

}  // namespace

int ProgressPercent(int done, int total) {
    const int base = std::max(done, total);
    if (base <= 0) return 0;
    const double exact = double(done) * 100.0 / double(base);
    return int(std::nearbyint(exact));   // the default rounding mode sends halves to even
}

QString ProductName(int16_t deviceType) {
    return deviceType == DEVICE_TYPE_A ? QStringLiteral("Kavrin 500A") : QStringLiteral("Kavrin 500D");
}

QString ShortModelName(int16_t deviceType) {
    return deviceType == DEVICE_TYPE_A ? QStringLiteral("Ａタイプ") : QStringLiteral("Ｄタイプ");
}

QString SilentDeviceText() {
    return QStringLiteral("本体から応答がありません。本体の電源、通信ケーブル、通信ポートを確認して下さい。");
}

QString FailureText(TransferFailure failure, int16_t selectedType, int16_t connectedType, const QString& firmVersion) {
    switch (failure) {
    case TransferFailure::WrongModel:
        return ProductName(connectedType) + QStringLiteral("が接続されています。") + ProductName(selectedType) +
               QStringLiteral("を接続して下さい。");
    case TransferFailure::UnknownModel:
        return QStringLiteral("判別できない機種が接続されています。本体の機種を確認して下さい。");
    case TransferFailure::Version:
        return (firmVersion.isEmpty() ? QStringLiteral("本体のバージョン")
                                      : QStringLiteral("本体のバージョン（") + firmVersion + QStringLiteral("）")) +
               QStringLiteral("には対応していません。設定ソフトのバージョンを確認して下さい。");
    case TransferFailure::Decode:
        return QStringLiteral("本体の設定内容を読み取れませんでした。本体の設定を確認して下さい。");
    case TransferFailure::ImageBuild:
        return QStringLiteral("設定内容が本体のメモリに収まりません。設定内容を確認して下さい。");
    case TransferFailure::Program:
        return QStringLiteral("本体からの応答が正しくありません。本体の機種とバージョンを確認して下さい。");
    default:
        return QStringLiteral("通信ケーブル、通信ポート、ＡＣアダプターを確認して下さい。");
    }
}

struct TransferProtocol::State {
    TransferWindow& window;
    TransferJob job;
    bool readMode;
    int16_t watchedPort;
    bool autoDetect;
    // Shared with the thread of the timer and the Cancel button; every change that a wait
    // must see signals wake.
    std::atomic<bool> cancel{false};
    std::atomic<bool> connected{false};
    std::atomic<bool> running{false};
    std::atomic<bool> tickPending{false};   // a tick came while the transfer runs
    std::atomic<bool> inBlock{false};       // a block is being written and verified
    std::atomic<bool> stopAfterBlock{false};
    std::atomic<int16_t> tickCount{0};
    WakeUp wake;
    std::chrono::milliseconds silenceLimit = kSilenceLimit;
    QString bottomShown;   // the bottom message the silence notice covers
    int16_t transferPort = 0;
    std::set<int16_t> openedHere;   // ports this transfer opened and has not closed
    std::array<uint8_t, kReplyBufferSize> reply{};
    QByteArray image = QByteArray(kImageBufferSize, '\0');
    int imageLength = 0;
    bool deviceEmpty = false;
    QByteArray imageToWrite;
    Counters counters;
    TransferOutcome outcome;

    State(TransferWindow& w, TransferJob j, int16_t port, bool automatic)
        : window(w), job(std::move(j)), readMode(job.readMode), watchedPort(port), autoDetect(automatic) {
        outcome.deviceType = job.deviceType;
    }

    int16_t DeviceType() const { return outcome.deviceType; }
    void Box(const QString& title, const QString& text) { window.ShowMessage(title, text); }
    void PortOpenErrorBox() {
        Box(QStringLiteral("ポートオープンエラー"),
            QStringLiteral("選択されているポートは使用中、もしくは使用できません。\r\n"
                           "他のアプリケーションでご使用の場合は、別のポートを選択するかアプリケーションを終了して下さい。\r\n"
                           "この設定ソフトのみをご使用の場合は、もう一度ポートを選択し直してみて下さい。"));
    }

    // ---- the window, untouched once cancelled ----
    void Bottom(const QString& text, bool red = false) {
        bottomShown = text;
        if (!cancel) window.ShowBottomMessage(text, red);
    }
    void Fail(TransferFailure why) {
        if (outcome.failure == TransferFailure::None) outcome.failure = why;
    }
    void Progress(int percent) {
        if (!cancel) window.SetProgress(std::clamp(percent, 0, 100));
    }
    void Trace(const QString& title, const QString& comment = QString()) { G_viewComuniStatus(title, comment); }

    void ReportTransferFailure(const QString& comment) {
        Fail(TransferFailure::Link);
        Trace(QStringLiteral("エラー"), comment);
        Bottom(kFailedText, true);
        Box(kTitle, kFailedText + QStringLiteral("\r\n") + kRetryText);
    }

    // ---- waiting ----
    bool StopWaiting() const { return cancel || !connected; }

    // The lines of the watched port: the connected flag, the lamp, Next on page 3. Run by the
    // thread that owns the port.
    void LookAtLines() {
        const int32_t handle = G_CommHandle(watchedPort);
        if (handle != 0 && handle != -1) {   // a port never opened has no lines to read
            int16_t cts = 0, dsr = 0, ring = 0, rlsd = 0;
            connected = G_GetCommModemStatus(watchedPort, cts, dsr, ring, rlsd) == 0 && cts != 0;
            if (!cancel) window.SetCtsLamp(connected);
        }
        if (!cancel && window.Page() == 3 && !connected) window.EnableNext();
    }
    // Clears the wake-up, then takes a tick that came meanwhile.
    void Woken() {
        wake.Clear();
        if (tickPending.exchange(false)) LookAtLines();
    }

    // Sleeps on the port until count bytes wait, the line drops, CTS goes off (seen by a tick)
    // or the user cancels. After the silence limit without them the bottom message says the
    // device does not answer, and the wait goes on.
    bool WaitForBytes(int count) {
        const Clock::time_point silentAt = Clock::now() + silenceLimit;
        bool told = false;
        for (;;) {
            Woken();
            if (StopWaiting()) {
                if (!connected) Fail(TransferFailure::Link);   // the cable is out
                return false;
            }
            int32_t ms = -1;
            if (!told) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(silentAt - Clock::now()).count();
                ms = int32_t(std::max<int64_t>(left, 0));
            }
            const int32_t waiting = G_WaitReceive(transferPort, count, ms, wake.Fd());
            if (waiting < 0) {   // the line has dropped or the port fails
                Fail(TransferFailure::Link);
                return false;
            }
            if (waiting >= count) {
                if (told) Bottom(bottomShown);
                return true;
            }
            if (!told && !wake.Signalled() && Clock::now() >= silentAt) {
                told = true;
                const QString shown = bottomShown;
                Trace(QStringLiteral("受信"), QStringLiteral("応答なし（%1秒）").arg(silenceLimit.count() / 1000.0));
                Bottom(SilentDeviceText(), true);
                bottomShown = shown;
            }
        }
    }

    // Reads exactly count waiting bytes of port n into the reply buffer.
    bool Take(int16_t n, int count) {
        const int16_t got = G_RcvMsgByte(n, reply, int16_t(count));
        if (got > 0) counters.bytesReceived += got;
        return got == count;
    }
    bool Receive(int count) {
        if (Take(transferPort, count)) return true;
        Fail(TransferFailure::Link);
        return false;
    }

    // Single bytes into the reply buffer until a CR is stored. A reply that fills the buffer
    // without a CR is a program error; nothing is read past the buffer.
    bool ReceiveLine() {
        size_t stored = 0;
        for (;;) {
            if (!WaitForBytes(1)) return false;
            std::array<uint8_t, 1> one{};
            if (G_RcvMsgByte(transferPort, one, 1) != 1) {   // the byte that was waiting is gone
                Fail(TransferFailure::Link);
                return false;
            }
            ++counters.bytesReceived;
            reply[stored++] = one[0];
            if (one[0] == '\r') return true;
            if (stored == reply.size()) {   // full without its CR
                Fail(TransferFailure::Program);
                throw ProgramError{AppError(kSubscriptOutOfRange, QString(), QStringLiteral("インデックスが有効範囲にありません。")),
                                   __LINE__};
            }
        }
    }

    bool Send(const QByteArray& frame) {
        std::vector<uint8_t> bytes(frame.begin(), frame.end());
        bytes.push_back(0);   // the last element is never sent
        if (G_SendMsgByte(transferPort, bytes) != 0) return false;
        counters.bytesSent += frame.size();
        return true;
    }

    // ---- port, cable, model ----
    CommHooks Hooks() { return CommHooks{window.PortReporter(), wake.Fd()}; }
    void OpenedPort(int16_t n) {
        openedHere.insert(n);
        G_SetupComm(n);
    }

    // Waits for CTS on the watched port within the tick limit. 0 connected, -1 otherwise.
    int16_t CableCheck() {
        tickCount = 0;
        window.StartTimer();
        for (;;) {
            Woken();
            if (cancel) return -1;
            if (connected) return 0;
            if (tickCount > kCableTickLimit) {
                Fail(TransferFailure::Link);
                Trace(QStringLiteral("通信ケーブル"), QStringLiteral("接続エラー"));
                Bottom(QStringLiteral("通信ケーブルを接続して下さい。"), true);
                Box(kTitle, QStringLiteral("通信ケーブルにパソコンと") + ProductName(DeviceType()) +
                                QStringLiteral("が接続されていません。\r\n") + kRetryText);
                return -1;
            }
            SleepOn(wake.Fd());   // until the next tick or Cancel
        }
    }

    void WrongModel(char connectedModel) {
        const bool isA = connectedModel == 'A';
        Fail(TransferFailure::WrongModel);
        outcome.connectedType = isA ? DEVICE_TYPE_A : DEVICE_TYPE_D;
        Trace(QStringLiteral("エラー"), isA ? QStringLiteral("Ｄタイプの接続") : QStringLiteral("Ａタイプの接続"));
        Box(kTitle, ProductName(isA ? DEVICE_TYPE_A : DEVICE_TYPE_D) + QStringLiteral("が接続されています。\r\n") +
                        ProductName(isA ? DEVICE_TYPE_D : DEVICE_TYPE_A) +
                        QStringLiteral("に接続しなおしてから再び転送処理を行ってください。"));
    }

    QByteArray ModelCode() const {
        return QByteArray(reinterpret_cast<const char*>(reply.data()), 3);
    }

    int16_t FixedPort() {
        const int16_t n = watchedPort;
        Trace(QStringLiteral("ポートオープン"), QString::number(n));
        if (G_CommOpen(n, Hooks()) == -1) {
            Fail(TransferFailure::Link);
            Trace(QStringLiteral("結果"), QStringLiteral("失敗"));
            PortOpenErrorBox();
            cancel = true;
            window.CloseWindow();
            return -1;
        }
        Trace(QStringLiteral("結果"), QStringLiteral("成功"));
        transferPort = n;
        OpenedPort(n);
        if (CableCheck() != 0) return -1;

        Bottom(kPowerOnPrompt);
        Trace(QStringLiteral("受信"), QStringLiteral("機種ｺｰﾄﾞ待ち"));
        if (!WaitForBytes(4)) return -1;
        if (!Receive(4)) return -1;
        Bottom(QString());
        const QByteArray code = ModelCode();
        Trace(QStringLiteral("受信"), DeviceBytesText(code));

        const char selected = DeviceType() == DEVICE_TYPE_A ? 'A' : 'D';
        if (code == "C1A" || code == "C1D") {
            if (code.at(2) != selected) {
                WrongModel(code.at(2));
                return -1;
            }
            return Transfer();
        }
        Fail(TransferFailure::UnknownModel);
        Trace(QStringLiteral("エラー"), QStringLiteral("未知のコード受信"));
        Box(kTitle, QStringLiteral("判別不可能な機種が接続されています。\r\n") + ProductName(DeviceType()) +
                        QStringLiteral("に接続しなおしてから再び転送処理を行ってください。"));
        return -1;
    }

    int16_t AutoDetect() {
        std::vector<int16_t> marked;
        for (int16_t n = 1; n <= 9; ++n) {
            // Ports that are missing or held elsewhere are passed over without a box.
            if (G_CheckComm(n, window.PortReporter()) == -1) continue;
            if (G_CommOpen(n, Hooks()) == -1) continue;
            OpenedPort(n);
            marked.push_back(n);
        }
        if (marked.empty()) {
            Fail(TransferFailure::Link);
            Box(QStringLiteral("ポートオープンエラー"),
                QStringLiteral("ポートはすべて使用中、もしくは使用できません。\r\n"
                               "他のアプリケーションでご使用の場合は、そのアプリケーションを終了して下さい。\r\n"
                               "この設定ソフトのみをご使用の場合は、他のパソコンで実行してみてください。"));
            return -1;
        }
        Bottom(kPowerOnPrompt);
        Trace(QStringLiteral("受信"), QStringLiteral("機種ｺｰﾄﾞ待ち"));

        // All the marked ports in one sleep, until one of them speaks or the user cancels.
        bool error = false;
        int16_t found = 0;
        std::vector<int16_t> listening = marked;
        while (found == 0 && !cancel && !listening.empty()) {
            Woken();
            if (cancel) break;
            const int16_t speaking = G_WaitAnyReceive(listening, -1, wake.Fd());
            if (speaking == 0) continue;   // woken
            // The port that spoke: its model code comes in one go, so the rest of a part is
            // waited for as long as four bytes take and a little more; a part that stays short
            // is noise and dropped. A port whose line has dropped is listened to no more.
            const int16_t n = speaking;
            const int32_t waiting = G_WaitReceive(n, 4, kCodeGraceMs, wake.Fd());
            if (waiting < 0) {
                listening.erase(std::find(listening.begin(), listening.end(), n));
                continue;
            }
            if (waiting < 4) {
                if (!wake.Signalled()) Take(n, waiting);
                continue;
            }
            if (!Take(n, 4)) continue;
            const QByteArray code = ModelCode();
            Trace(QStringLiteral("受信"), DeviceBytesText(code));
            if (code != "C1A" && code != "C1D") continue;   // any other code is dropped
            found = n;
            const int16_t type = code.at(2) == 'A' ? DEVICE_TYPE_A : DEVICE_TYPE_D;
            if (type != DeviceType()) {
                if (readMode) {
                    outcome.deviceType = type;
                } else {
                    WrongModel(code.at(2));
                    error = true;
                }
            }
        }
        if (found == 0 && !cancel) Fail(TransferFailure::Link);
        transferPort = error ? 0 : found;
        for (int16_t n : marked) {
            if (n != transferPort) {
                G_CommClose(n);
                openedHere.erase(n);
            }
        }
        if (cancel || error) return -1;

        watchedPort = transferPort;
        if (CableCheck() != 0) return -1;
        Trace(QStringLiteral("ポート自動検出"), QString::number(transferPort));
        Bottom(QString());
        return Transfer();
    }

    // ---- the transfer proper ----
    int16_t Transfer() {
        Bottom(QStringLiteral("設定内容を転送しています。"));
        if (!cancel) window.ShowProgress();
        const int16_t result = readMode ? ReadDevice() : WriteDevice();
        if (result == 0) {
            Bottom(QStringLiteral("設定内容の転送が終了しました。"));
            Progress(100);
        }
        return result;
    }

    int16_t VersionExchange() {
        Trace(QStringLiteral("送信"), QStringLiteral("V"));
        if (!Send(QByteArrayLiteral("V\r"))) {
            ReportTransferFailure(QStringLiteral("送信") + QStringLiteral("V"));
            return -1;
        }
        if (!ReceiveLine()) return -1;
        const auto cr = std::find(reply.begin(), reply.end(), uint8_t('\r'));
        const QString text = QString::fromLatin1(reinterpret_cast<const char*>(reply.data()), cr - reply.begin());
        Trace(QStringLiteral("受信"), DeviceBytesText(QByteArrayView(reinterpret_cast<const char*>(reply.data()), cr - reply.begin())));
        QString shown;
        const int32_t version = FirmVersionOf(text, &shown);
        if (!shown.isEmpty()) outcome.firmVersion = shown;
        if (version < 100 || version > 199) {
            Fail(TransferFailure::Version);
            Box(kTitle, QStringLiteral("本体のバージョンが合いません。対応したバージョンの設定ソフトを使用してください"));
            return 1;
        }
        return 0;
    }

    // Reads the block at address into reply[0 .. 31].
    bool ReadBlock(int address, const QString& failureComment) {
        Trace(QStringLiteral("送信"), QStringLiteral("RO") + Hex4(address));
        if (!Send(QByteArrayLiteral("RO") + Hex4(address).toLatin1() + '\r')) {
            ReportTransferFailure(failureComment);
            return false;
        }
        ++counters.readFrames;
        if (!WaitForBytes(kBlockSize)) return false;
        if (!Receive(kBlockSize)) return false;
        G_viewComuniStatusBytes(QStringLiteral("受信"), std::span<const uint8_t>(reply.data(), kBlockSize + 1));
        return true;
    }

    bool ReplyEquals(int address) const {
        return std::equal(reply.begin(), reply.begin() + kBlockSize,
                          reinterpret_cast<const uint8_t*>(image.constData()) + address);
    }

    static int LengthField(const QByteArray& image) {
        return uint8_t(image.at(0x21)) * 256 + uint8_t(image.at(0x20));
    }

    // The image of the job's record; a fault is reported as the builder's own, with its line.
    int BuildImage(QByteArray& into) {
        const ImageBuild built = BuildDeviceImage(job.record, job.data.Codec(), into);
        if (built.error) ReportError(built.error->error, built.error->line);
        return built.end;
    }
    void ReportError(const AppError& error, int32_t line) { window.ReportProgramError(error, line); }

    int16_t ReadDevice() {
        deviceEmpty = false;
        imageLength = 0;
        outcome.record.reset();
        if (const int16_t v = VersionExchange(); v != 0) return v;

        QByteArray built(kImageBufferSize, '\0');
        const int expected = BuildImage(built);

        // Bytes past the last block read stay erased, so a damaged image cannot decode them.
        image = QByteArray(kImageBufferSize, '\xFF');
        for (int a = 0x0000; a <= 0x0020; a += kBlockSize) {
            if (!ReadBlock(a, QStringLiteral("送信") + QStringLiteral("RO") + Hex4(a))) return -1;
            image.replace(a, kBlockSize, reinterpret_cast<const char*>(reply.data()), kBlockSize);
            Progress(ProgressPercent(a + kBlockSize, expected));
        }
        // The voice view gets only the bytes the device sent: none of the lengths yet.
        SetVoiceLength(image.left(0x0040));
        if (uint8_t(image.at(0x21)) == 0xFF) {
            deviceEmpty = true;
            return 0;
        }
        const int length = LengthField(image);
        if (length >= kImageMaxLength) {
            deviceEmpty = true;
            return 0;
        }
        int readEnd = 0x0040;
        for (int a = 0x0040; a < length; a += kBlockSize) {
            if (!ReadBlock(a, QStringLiteral("送信(読み込み)"))) return -1;
            image.replace(a, kBlockSize, reinterpret_cast<const char*>(reply.data()), kBlockSize);
            Progress(ProgressPercent(a + kBlockSize, length));
            readEnd = a + kBlockSize;
        }
        imageLength = length;
        if (readEnd > 0x0040) SetVoiceLength(image.left(readEnd));

        // A device image that does not decode gives no settings.
        SettingsRecord read = DefaultSetting(DeviceType());
        if (const std::optional<ImageError> error = DecodeDeviceImage(image, job.data.Codec(), read)) {
            Fail(TransferFailure::Decode);
            ReportError(error->error, error->line);
            return -1;
        }
        // The image has no character-limit fields: choose the limits that code the texts read.
        const QString note = DecodedLimitsNote(FitLimitsToDecodedTexts(read, job.data));
        if (!note.isEmpty()) G_viewComuniStatus(QStringLiteral("注意"), note);
        outcome.record = std::move(read);
        return 0;
    }

    int16_t WriteDevice() {
        int length = 0;
        image = QByteArray(kImageBufferSize, '\0');
        if (imageToWrite.isEmpty()) {
            length = BuildImage(image);
        } else {
            image.replace(0, std::min<int>(imageToWrite.size(), kImageBufferSize), imageToWrite.left(kImageBufferSize));
            length = LengthField(image);
        }
        imageLength = length;
        if (length <= 0 || length > kImageMaxLength) {
            Fail(TransferFailure::ImageBuild);
            return -1;
        }
        if (const int16_t v = VersionExchange(); v != 0) return v;

        for (int a = 0x0020; a < length; a += kBlockSize) {
            if (!ReadBlock(a, QStringLiteral("送信") + QStringLiteral("RO") + Hex4(a))) return -1;
            if (!ReplyEquals(a)) {
                const BlockGuard guard(*this);
                Trace(QStringLiteral("送信"), QStringLiteral("WO") + Hex4(a));
                if (!Send(QByteArrayLiteral("WO") + Hex4(a).toLatin1() + '\r')) {
                    ReportTransferFailure(QStringLiteral("送信(書き込み)"));
                    return -1;
                }
                ++counters.writeFrames;
                if (!WaitForBytes(3) || !Receive(3)) return -1;
                Trace(QStringLiteral("受信"), QStringLiteral("OK"));

                const QByteArray data = image.mid(a, kBlockSize);
                std::vector<uint8_t> shown(data.begin(), data.end());
                shown.push_back(0);
                G_viewComuniStatusBytes(QStringLiteral("送信"), shown);
                if (!Send(data)) {
                    ReportTransferFailure(QStringLiteral("送信(書き込み)"));
                    return -1;
                }
                if (!WaitForBytes(3) || !Receive(3)) return -1;
                Trace(QStringLiteral("受信"), QStringLiteral("OK"));

                if (!ReadBlock(a, QStringLiteral("送信(読み込み)"))) return -1;
                if (!ReplyEquals(a)) {
                    Fail(TransferFailure::Link);
                    Trace(QStringLiteral("照合"), QStringLiteral("エラー"));
                    Bottom(kFailedText, true);
                    Box(kTitle, kFailedText + QStringLiteral("\r\n") + kRetryText);
                    return -1;
                }
                Trace(QStringLiteral("照合"), QStringLiteral("正常"));
            }
            Progress(ProgressPercent(a + kBlockSize, length));
            if (stopAfterBlock) {   // asked to stop while the block was written: it is verified
                CancelNow();
                return -1;
            }
        }
        return 0;
    }

    // Marks a block being written until it is verified (or the write ends).
    struct BlockGuard {
        State& s;
        explicit BlockGuard(State& state) : s(state) { s.inBlock = true; }
        ~BlockGuard() { s.inBlock = false; }
    };

    void CancelNow() {
        cancel = true;
        wake.Signal();
    }

    // Runs body, turning program errors into the window's report and -1.
    // After a cancel the window may be gone: the error is only logged.
    template <typename F>
    int16_t Guarded(F body) {
        // Errors without a source of their own are the window's; one without a line of its own is
        // placed here.
        try {
            return body();
        } catch (const ProgramError& e) {
            ReportError(e.error, e.line);
        } catch (const AppError& e) {
            ReportError(e, __LINE__);
        } catch (const std::exception& e) {
            ReportError(AppError(kClassErrorNumber, QString(), QString::fromLocal8Bit(e.what())), __LINE__);
        }
        Fail(TransferFailure::Program);
        return -1;
    }
};

TransferProtocol::TransferProtocol(TransferWindow& window, TransferJob job, int16_t watchedPort, bool autoDetect)
    : d_(std::make_unique<State>(window, std::move(job), watchedPort, autoDetect)) {}

TransferProtocol::TransferProtocol(TransferWindow& window, TransferJob job)
    : TransferProtocol(window, std::move(job), GetComPort(), GetComAuto()) {}

TransferProtocol::~TransferProtocol() = default;

int16_t TransferProtocol::StartTransfer() {
    struct Running {
        State& s;
        explicit Running(State& state) : s(state) { s.running = true; }
        ~Running() {
            s.running = false;
            if (s.cancel) s.outcome.failure = TransferFailure::Cancelled;
        }
    } running(*d_);
    return d_->Guarded([this]() -> int16_t {
        d_->counters = {};
        d_->outcome.failure = TransferFailure::None;
        clearComuniStatus();
        d_->Trace(QStringLiteral("日時"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd hh:mm")));
        if (!d_->readMode) d_->Trace(QStringLiteral("機種"), ShortModelName(d_->DeviceType()));
        return d_->autoDetect ? d_->AutoDetect() : d_->FixedPort();
    });
}

int16_t TransferProtocol::ReadDevice() {
    return d_->Guarded([this] { return d_->ReadDevice(); });
}

int16_t TransferProtocol::WriteDevice() {
    return d_->Guarded([this] { return d_->WriteDevice(); });
}

void TransferProtocol::TimerTick() {
    State& s = *d_;
    if (s.cancel) return;
    int16_t count = s.tickCount;
    if (count < 0 || count >= 30000) count = 0;
    s.tickCount = int16_t(count + 1);
    if (s.running) {   // the transfer's thread owns the port: it reads the lines when woken
        s.tickPending = true;
        s.wake.Signal();
        return;
    }
    s.LookAtLines();
}

void TransferProtocol::Cancel() { d_->CancelNow(); }

bool TransferProtocol::RequestStop() {
    State& s = *d_;
    if (s.inBlock && !s.stopAfterBlock.exchange(true)) return true;
    s.CancelNow();
    return false;
}

bool TransferProtocol::StopPending() const { return d_->stopAfterBlock && !d_->cancel; }
bool TransferProtocol::Cancelled() const { return d_->cancel; }
bool TransferProtocol::Running() const { return d_->running; }
void TransferProtocol::SetSilenceLimit(std::chrono::milliseconds limit) { d_->silenceLimit = limit; }

void TransferProtocol::ClosePort() {
    State& s = *d_;
    if (s.transferPort != 0) {
        const int16_t n = s.transferPort;
        s.Trace(QStringLiteral("ポートクローズ"), QString::number(n));
        const int16_t rc = G_CommClose(n);
        s.Trace(QStringLiteral("ポートクローズ"), rc == -1 ? QStringLiteral("失敗") : QStringLiteral("成功"));
        s.openedHere.erase(n);
        s.transferPort = 0;
    }
    for (int16_t n : s.openedHere) G_CommClose(n);
    s.openedHere.clear();
}

bool TransferProtocol::IsReadMode() const { return d_->readMode; }
bool TransferProtocol::Connected() const { return d_->connected; }
int16_t TransferProtocol::TransferPort() const { return d_->transferPort; }
int16_t TransferProtocol::WatchedPort() const { return d_->watchedPort; }
int16_t TransferProtocol::TickCount() const { return d_->tickCount; }
const QByteArray& TransferProtocol::Image() const { return d_->image; }
int TransferProtocol::ImageLength() const { return d_->imageLength; }
bool TransferProtocol::DeviceWasEmpty() const { return d_->deviceEmpty; }
const TransferOutcome& TransferProtocol::Outcome() const { return d_->outcome; }
void TransferProtocol::SetImageToWrite(const QByteArray& image) { d_->imageToWrite = image; }
const TransferProtocol::Counters& TransferProtocol::Stats() const { return d_->counters; }
