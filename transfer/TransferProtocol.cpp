#include "transfer/TransferProtocol.h"

#include "settings/DecodedLimits.h"

#include "serial/PortMap.h"
#include "serial/SystemLog.h"
#include "settings/DeviceImage.h"
#include "settings/ProgramData.h"
#include "settings/SettingsRecord.h"
#include "transfer/TransferTrace.h"
#include "util/Failure.h"

#include <QDateTime>

#include <poll.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <map>
#include <vector>

namespace {

constexpr int kSubscriptOutOfRange = 9;  // run-time error of a reply longer than its buffer
constexpr int32_t kCodeGraceMs = 20;      // a model code's 4 bytes take about 4 ms at 9600 baud

const QString kTitle = QStringLiteral("設定内容の転送");
const QString kRetryText = QStringLiteral("[OK]ボタンをクリックしてから再び転送処理を行ってください。");
const QString kFailedText = QStringLiteral("設定内容の転送に失敗しました。");
const QString kPowerOnPrompt = QStringLiteral("本体の電源スイッチ(POWER)をONにして下さい。");

QString Hex4(int address) { return QStringLiteral("%1").arg(address, 4, 16, QLatin1Char('0')).toUpper(); }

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

namespace {

QString PortInUseText() {
    return QStringLiteral("選択されているポートは使用中、もしくは使用できません。\r\n"
                          "他のアプリケーションでご使用の場合は、別のポートを選択するかアプリケーションを終了して下さい。\r\n"
                          "この設定ソフトのみをご使用の場合は、もう一度ポートを選択し直してみて下さい。");
}

}  // namespace

std::optional<QString> FixedPortRefusal(int16_t n) {
    const PortAccess access = ProbeLink(n).access;
    if (access == PortAccess::Usable) return std::nullopt;
    if (access != PortAccess::NoPermission) return PortInUseText();
    LogDeniedPort(n);
    return DeniedPortText(n);
}

QString SilentDeviceText() {
    return QStringLiteral("本体から応答がありません。本体の電源、通信ケーブル、通信ポートを確認して下さい。");
}

QString DamagedDeviceText() {
    return QStringLiteral("本体の設定内容が壊れています（書き込みが途中で中断された可能性があります）。設定を書き込み直してください。");
}

QString VerifyFailureText(int address) {
    return QStringLiteral("書き込んだ内容を読み出して照合したところ、ブロック %1 が一致しませんでした。"
                          "もう一度書き込んでください。続く場合は本体の点検が必要です。")
        .arg(Hex4(address));
}

QString PartlyWrittenText(const TransferOutcome& found) {
    if (!found.partlyWritten) return QString();
    return QStringLiteral("本体には設定の一部だけが書き込まれています。もう一度書き込んでください。"
                          "（書き込んだブロック %1 / %2）")
        .arg(found.blocksWritten)
        .arg(found.blocksToCheck);
}

QString OutcomeText(const TransferOutcome& found, int16_t selectedType) {
    const QString failure = found.failure == TransferFailure::Verify
                                ? VerifyFailureText(found.verifyAddress)
                                : FailureText(found.failure, selectedType, found.connectedType, found.firmVersion);
    const QString partly = PartlyWrittenText(found);
    return partly.isEmpty() ? failure : failure + QLatin1Char('\n') + partly;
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
        return DamagedDeviceText();
    case TransferFailure::ImageBuild:
        return QStringLiteral("設定内容が本体のメモリに収まりません。設定内容を確認して下さい。");
    case TransferFailure::Silent:
        return SilentDeviceText();
    case TransferFailure::Denied:
        return QStringLiteral("このユーザーには通信ポートを使う権限がありません。");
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
    std::chrono::milliseconds replyLimit{0};
    QString bottomShown;   // the bottom message the silence notice covers
    int16_t transferPort = 0;
    // The links this transfer opened and has not closed, by COM number.
    std::map<int16_t, std::unique_ptr<SerialLink>> links;
    std::array<uint8_t, kReplyBufferSize> reply{};
    QByteArray image = QByteArray(kImageBufferSize, '\0');
    int imageLength = 0;
    bool deviceEmpty = false;
    bool writeWhole = false;   // the write reached its end offset
    int blocksSent = 0;        // blocks whose data went to the device
    QByteArray imageToWrite;
    Counters counters;
    TransferOutcome outcome;

    State(TransferWindow& w, TransferJob j, int16_t port, bool automatic)
        : window(w), job(std::move(j)), readMode(job.readMode), watchedPort(port), autoDetect(automatic) {
        outcome.deviceType = job.deviceType;
    }

    int16_t DeviceType() const { return outcome.deviceType; }
    // What the user is told once the transfer has ended; every step that tells ends it.
    void Tell(const QString& title, const QString& text) {
        if (!outcome.notice) outcome.notice = TransferNotice{title, text};
    }

    // ---- the window, untouched once cancelled ----
    void Bottom(const QString& text, bool red = false) {
        FlushTrace();
        bottomShown = text;
        if (!cancel) window.ShowBottomMessage(text, red);
    }
    void Fail(TransferFailure why) {
        if (outcome.failure == TransferFailure::None) outcome.failure = why;
    }
    // Trace lines and the progress wait until the next frame has gone out or a wait begins, so
    // that nothing but the check of a reply stands between its last byte and the next request.
    struct PendingLine {
        QString title;
        QString comment;
        QByteArray bytes;
        bool isBytes = false;
    };
    std::vector<PendingLine> pending;
    int pendingProgress = -1;
    int pendingDone = -1;   // blocks, with pendingTotal
    int pendingTotal = 0;
    void Progress(int percent) { pendingProgress = std::clamp(percent, 0, 100); }
    void Trace(const QString& title, const QString& comment = QString()) { pending.push_back({title, comment, {}, false}); }
    void TraceBytes(const QString& title, const uint8_t* data, int size) {
        pending.push_back({title, {}, QByteArray(reinterpret_cast<const char*>(data), size), true});
    }
    void FlushTrace() {
        for (const PendingLine& l : pending) {
            if (l.isBytes)
                ShowTraceBytes(l.title, std::span(reinterpret_cast<const uint8_t*>(l.bytes.constData()), size_t(l.bytes.size())));
            else
                ShowTraceLine(l.title, l.comment);
        }
        pending.clear();
        if (pendingDone >= 0 && !cancel) window.SetBlockProgress(pendingDone, pendingTotal);
        pendingDone = -1;
        if (pendingProgress >= 0 && !cancel) window.SetProgress(pendingProgress);
        pendingProgress = -1;
    }
    // The blocks of [first, end) done once the block at address is: for the block display; shown
    // with the progress.
    void Blocks(int address, int first, int end) {
        pendingTotal = std::max(1, (end - first + kBlockSize - 1) / kBlockSize);
        pendingDone = std::min((address + kBlockSize - first) / kBlockSize, pendingTotal);
    }

    void ReportTransferFailure(const QString& comment) {
        Fail(TransferFailure::Link);
        Trace(QStringLiteral("エラー"), comment);
        Bottom(kFailedText, true);
        Tell(kTitle, kFailedText + QStringLiteral("\r\n") + kRetryText);
    }

    // ---- waiting ----
    bool StopWaiting() const { return cancel || !connected; }

    // The lines of the watched port: the connected flag, the lamp, Next on page 3. Run by the
    // thread that owns the port.
    SerialLink* LinkOf(int16_t n) const {
        const auto it = links.find(n);
        return it == links.end() ? nullptr : it->second.get();
    }
    void LookAtLines() {
        if (SerialLink* link = LinkOf(watchedPort)) {   // a port never opened has no lines to read
            connected = link->Cts();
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
    // device does not answer, and the wait goes on; a wait for a reply ends as Silent after the
    // reply limit when there is one.
    bool WaitForBytes(int count, bool reply = true) {
        const Clock::time_point start = Clock::now();
        const Clock::time_point silentAt = start + silenceLimit;
        const bool limited = reply && replyLimit.count() > 0;
        const Clock::time_point endAt = start + replyLimit;
        bool told = false;
        for (;;) {
            Woken();
            if (StopWaiting()) {
                if (!connected) Fail(TransferFailure::Link);   // the cable is out
                return false;
            }
            if (limited && Clock::now() >= endAt) {
                Fail(TransferFailure::Silent);
                Trace(QStringLiteral("受信"), QStringLiteral("応答なし（%1秒で終了）").arg(replyLimit.count() / 1000.0));
                return false;
            }
            int32_t ms = -1;
            const auto until = [](Clock::time_point t) {
                return int32_t(std::max<int64_t>(std::chrono::ceil<std::chrono::milliseconds>(t - Clock::now()).count(), 0));
            };
            if (!told) ms = until(silentAt);
            if (limited) ms = ms < 0 ? until(endAt) : std::min(ms, until(endAt));
            FlushTrace();
            const SerialLink::WaitResult r = LinkOf(transferPort)->WaitFor(size_t(count), ms);
            if (r == SerialLink::WaitResult::LineDown) {   // the line has dropped or the port fails
                Fail(TransferFailure::Link);
                return false;
            }
            if (r == SerialLink::WaitResult::Ready) {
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
        const int got = LinkOf(n)->Read(std::span(reply).first(size_t(count)));
        if (got > 0) counters.bytesReceived += got;
        return got == count;
    }
    bool Receive(int count) {
        if (Take(transferPort, count)) return true;
        Fail(TransferFailure::Link);
        return false;
    }

    // Single bytes into the reply buffer until a CR is stored. A reply that fills the buffer
    // without a CR is a program error, told to the window; nothing is read past the buffer.
    bool ReceiveLine() {
        size_t stored = 0;
        for (;;) {
            if (!WaitForBytes(1)) return false;
            std::array<uint8_t, 1> one{};
            if (LinkOf(transferPort)->Read(one) != 1) {   // the byte that was waiting is gone
                Fail(TransferFailure::Link);
                return false;
            }
            ++counters.bytesReceived;
            reply[stored++] = one[0];
            if (one[0] == '\r') return true;
            if (stored == reply.size()) {   // full without its CR
                Fail(TransferFailure::Program);
                ReportToWindow(Failure::Program(kSubscriptOutOfRange, QString(),
                                             QStringLiteral("インデックスが有効範囲にありません。"), __LINE__));
                return false;
            }
        }
    }

    bool Send(const QByteArray& frame) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(frame.constData());
        const bool sent = LinkOf(transferPort)->Write(std::span(bytes, size_t(frame.size())));
        FlushTrace();
        if (!sent) return false;
        counters.bytesSent += frame.size();
        return true;
    }

    // ---- port, cable, model ----
    // Opens COMn for this transfer: None, or why not (the link has reported it): Denied for a
    // port this user may not open, else Link.
    TransferFailure OpenPort(int16_t n) {
        auto link = std::make_unique<SerialLink>([&w = window](const Failure& failure) { w.ReportFailure(failure); }, wake.Fd());
        if (!link->Open(n)) {
            const int err = link->OpenError();
            return err == EACCES || err == EPERM ? TransferFailure::Denied : TransferFailure::Link;
        }
        links[n] = std::move(link);
        return TransferFailure::None;
    }
    void ClosePort(int16_t n) { links.erase(n); }

    // Waits for CTS on the watched port within the tick limit: true once connected.
    bool CableCheck() {
        tickCount = 0;
        window.StartTimer();
        for (;;) {
            Woken();
            if (cancel) return false;
            if (connected) return true;
            if (tickCount > kCableTickLimit) {
                Fail(TransferFailure::Link);
                Trace(QStringLiteral("通信ケーブル"), QStringLiteral("接続エラー"));
                Bottom(QStringLiteral("通信ケーブルを接続して下さい。"), true);
                Tell(kTitle, QStringLiteral("通信ケーブルにパソコンと") + ProductName(DeviceType()) +
                                 QStringLiteral("が接続されていません。\r\n") + kRetryText);
                return false;
            }
            FlushTrace();
            SleepOn(wake.Fd());   // until the next tick or Cancel
        }
    }

    void WrongModel(char connectedModel) {
        const bool isA = connectedModel == 'A';
        Fail(TransferFailure::WrongModel);
        outcome.connectedType = isA ? DEVICE_TYPE_A : DEVICE_TYPE_D;
        Trace(QStringLiteral("エラー"), isA ? QStringLiteral("Ｄタイプの接続") : QStringLiteral("Ａタイプの接続"));
        Tell(kTitle, ProductName(isA ? DEVICE_TYPE_A : DEVICE_TYPE_D) + QStringLiteral("が接続されています。\r\n") +
                         ProductName(isA ? DEVICE_TYPE_D : DEVICE_TYPE_A) +
                         QStringLiteral("に接続しなおしてから再び転送処理を行ってください。"));
    }

    QByteArray ModelCode() const {
        return QByteArray(reinterpret_cast<const char*>(reply.data()), 3);
    }

    // A refused open ends the transfer as a cancel does (the window closes), told as what it is.
    bool FixedPort() {
        const int16_t n = watchedPort;
        Trace(QStringLiteral("ポートオープン"), QString::number(n));
        if (const TransferFailure refused = OpenPort(n); refused != TransferFailure::None) {
            Trace(QStringLiteral("結果"), QStringLiteral("失敗"));
            Fail(refused);
            // A port this user may not open: the refused open's report says why and what to do.
            if (refused != TransferFailure::Denied) Tell(kPortOpenErrorTitle, PortInUseText());
            cancel = true;
            return false;
        }
        Trace(QStringLiteral("結果"), QStringLiteral("成功"));
        transferPort = n;
        if (!CableCheck()) return false;

        Bottom(kPowerOnPrompt);
        Trace(QStringLiteral("受信"), QStringLiteral("機種ｺｰﾄﾞ待ち"));
        if (!WaitForBytes(4, false)) return false;
        if (!Receive(4)) return false;
        Bottom(QString());
        const QByteArray code = ModelCode();
        Trace(QStringLiteral("受信"), DeviceBytesText(code));

        const char selected = DeviceType() == DEVICE_TYPE_A ? 'A' : 'D';
        if (code == "C1A" || code == "C1D") {
            if (code.at(2) != selected) {
                WrongModel(code.at(2));
                return false;
            }
            return Transfer();
        }
        Fail(TransferFailure::UnknownModel);
        Trace(QStringLiteral("エラー"), QStringLiteral("未知のコード受信"));
        Tell(kTitle, QStringLiteral("判別不可能な機種が接続されています。\r\n") + ProductName(DeviceType()) +
                         QStringLiteral("に接続しなおしてから再び転送処理を行ってください。"));
        return false;
    }

    bool AutoDetect() {
        std::vector<int16_t> marked, denied;
        for (int16_t n = 1; n <= 9; ++n) {
            // Ports that are missing or held elsewhere are passed over without a box; one this
            // user may not open goes to SYSTEM.LOG.
            const PortAccess access = ProbeLink(n).access;
            if (access == PortAccess::NoPermission) {
                LogDeniedPort(n);
                denied.push_back(n);
            }
            if (access != PortAccess::Usable) continue;
            if (OpenPort(n) != TransferFailure::None) continue;
            marked.push_back(n);
        }
        if (marked.empty() && !denied.empty()) {
            Fail(TransferFailure::Denied);
            Tell(kPortOpenErrorTitle, OnlyDeniedPortsText(denied));
            return false;
        }
        if (marked.empty()) {
            Fail(TransferFailure::Link);
            Tell(kPortOpenErrorTitle,
                 QStringLiteral("ポートはすべて使用中、もしくは使用できません。\r\n"
                                "他のアプリケーションでご使用の場合は、そのアプリケーションを終了して下さい。\r\n"
                                "この設定ソフトのみをご使用の場合は、他のパソコンで実行してみてください。"));
            return false;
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
            std::vector<SerialLink*> waitOn;
            for (int16_t n : listening) waitOn.push_back(LinkOf(n));
            FlushTrace();
            const int which = SerialLink::WaitAny(waitOn, -1, wake.Fd());
            if (which < 0) continue;   // woken
            // The port that spoke: its model code comes in one go, so the rest of a part is
            // waited for as long as four bytes take and a little more; a part that stays short
            // is noise and dropped. A port whose line has dropped is listened to no more.
            const int16_t n = listening[size_t(which)];
            SerialLink& link = *LinkOf(n);
            const SerialLink::WaitResult r = link.WaitFor(4, int(kCodeGraceMs));
            if (r == SerialLink::WaitResult::LineDown) {
                listening.erase(listening.begin() + which);
                continue;
            }
            if (r != SerialLink::WaitResult::Ready) {
                if (r == SerialLink::WaitResult::TimedOut) Take(n, std::clamp(link.Available(), 0, 3));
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
        for (int16_t n : marked)
            if (n != transferPort) ClosePort(n);
        if (cancel || error) return false;

        watchedPort = transferPort;
        if (!CableCheck()) return false;
        Trace(QStringLiteral("ポート自動検出"), QString::number(transferPort));
        Bottom(QString());
        return Transfer();
    }

    // ---- the transfer proper ----
    bool Transfer() {
        Bottom(QStringLiteral("設定内容を転送しています。"));
        if (!cancel) window.ShowProgress();
        if (!(readMode ? ReadDevice() : WriteDevice())) return false;
        Bottom(QStringLiteral("設定内容の転送が終了しました。"));
        Progress(100);
        return true;
    }

    // True when the device's version is one this tool supports.
    bool VersionExchange() {
        Trace(QStringLiteral("送信"), QStringLiteral("V"));
        if (!Send(QByteArrayLiteral("V\r"))) {
            ReportTransferFailure(QStringLiteral("送信") + QStringLiteral("V"));
            return false;
        }
        if (!ReceiveLine()) return false;
        const auto cr = std::find(reply.begin(), reply.end(), uint8_t('\r'));
        const QString text = QString::fromLatin1(reinterpret_cast<const char*>(reply.data()), cr - reply.begin());
        Trace(QStringLiteral("受信"), DeviceBytesText(QByteArrayView(reinterpret_cast<const char*>(reply.data()), cr - reply.begin())));
        QString shown;
        const int32_t version = FirmVersionOf(text, &shown);
        if (!shown.isEmpty()) outcome.firmVersion = shown;
        if (version < 100 || version > 199) {
            Fail(TransferFailure::Version);
            Tell(kTitle, QStringLiteral("本体のバージョンが合いません。対応したバージョンの設定ソフトを使用してください"));
            return false;
        }
        return true;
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
        TraceBytes(QStringLiteral("受信"), reply.data(), kBlockSize);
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
        if (built.error) ReportToWindow(*built.error);
        return built.end;
    }
    void ReportToWindow(const Failure& failure) {
        FlushTrace();
        window.ReportFailure(failure);
    }

    bool ReadDevice() {
        deviceEmpty = false;
        imageLength = 0;
        outcome.record.reset();
        if (!VersionExchange()) return false;

        QByteArray built(kImageBufferSize, '\0');
        const int expected = BuildImage(built);

        // Bytes past the last block read stay erased, so a damaged image cannot decode them.
        image = QByteArray(kImageBufferSize, '\xFF');
        for (int a = 0x0000; a <= 0x0020; a += kBlockSize) {
            if (!ReadBlock(a, QStringLiteral("送信") + QStringLiteral("RO") + Hex4(a))) return false;
            image.replace(a, kBlockSize, reinterpret_cast<const char*>(reply.data()), kBlockSize);
            Blocks(a, 0, std::max(expected, 0x0040));
            Progress(ProgressPercent(a + kBlockSize, expected));
        }
        // The voice view gets only the bytes the device sent: none of the lengths yet.
        SetVoiceLength(image.left(0x0040));
        if (uint8_t(image.at(0x21)) == 0xFF) {
            deviceEmpty = true;
            return true;
        }
        const int length = LengthField(image);
        if (length >= kImageMaxLength) {
            deviceEmpty = true;
            return true;
        }
        int readEnd = 0x0040;
        for (int a = 0x0040; a < length; a += kBlockSize) {
            if (!ReadBlock(a, QStringLiteral("送信(読み込み)"))) return false;
            image.replace(a, kBlockSize, reinterpret_cast<const char*>(reply.data()), kBlockSize);
            Blocks(a, 0, length);
            Progress(ProgressPercent(a + kBlockSize, length));
            readEnd = a + kBlockSize;
        }
        imageLength = length;
        if (readEnd > 0x0040) SetVoiceLength(image.left(readEnd));

        // A device image that does not decode gives no settings.
        SettingsRecord read = DefaultSetting(DeviceType());
        if (const std::optional<Failure> error = DecodeDeviceImage(image, job.data.Codec(), read)) {
            Fail(TransferFailure::Decode);
            Trace(QStringLiteral("エラー"), QStringLiteral("本体の設定内容が壊れています"));
            window.LogFailure(*error);
            return false;
        }
        // The image has no character-limit fields: choose the limits that code the texts read.
        const QString note = DecodedLimitsNote(FitLimitsToDecodedTexts(read, job.data));
        if (!note.isEmpty()) Trace(QStringLiteral("注意"), note);
        outcome.record = std::move(read);
        return true;
    }

    bool WriteDevice() {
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
            return false;
        }
        if (!VersionExchange()) return false;

        outcome.blocksToCheck = (length - 0x0020 + kBlockSize - 1) / kBlockSize;
        for (int a = 0x0020; a < length; a += kBlockSize) {
            if (!ReadBlock(a, QStringLiteral("送信") + QStringLiteral("RO") + Hex4(a))) return false;
            if (!ReplyEquals(a)) {
                const BlockGuard guard(*this);
                Trace(QStringLiteral("送信"), QStringLiteral("WO") + Hex4(a));
                if (!Send(QByteArrayLiteral("WO") + Hex4(a).toLatin1() + '\r')) {
                    ReportTransferFailure(QStringLiteral("送信(書き込み)"));
                    return false;
                }
                ++counters.writeFrames;
                if (!WaitForBytes(3) || !Receive(3)) return false;
                Trace(QStringLiteral("受信"), QStringLiteral("OK"));

                const QByteArray data = image.mid(a, kBlockSize);
                TraceBytes(QStringLiteral("送信"), reinterpret_cast<const uint8_t*>(data.constData()), kBlockSize);
                if (!Send(data)) {
                    ReportTransferFailure(QStringLiteral("送信(書き込み)"));
                    return false;
                }
                ++blocksSent;
                if (!WaitForBytes(3) || !Receive(3)) return false;
                Trace(QStringLiteral("受信"), QStringLiteral("OK"));

                if (!ReadBlock(a, QStringLiteral("送信(読み込み)"))) return false;
                if (!ReplyEquals(a)) {
                    Fail(TransferFailure::Verify);
                    outcome.verifyAddress = a;
                    Trace(QStringLiteral("照合"), QStringLiteral("エラー"));
                    Bottom(kFailedText, true);
                    Tell(kTitle, kFailedText + QStringLiteral("\r\n") + VerifyFailureText(a));
                    return false;
                }
                Trace(QStringLiteral("照合"), QStringLiteral("正常"));
                ++outcome.blocksWritten;
            }
            Blocks(a, 0x0020, length);
            Progress(ProgressPercent(a + kBlockSize, length));
            // Asked to stop while the block was written: it is verified. After the last block
            // the write is whole and ends as such.
            if (stopAfterBlock && a + kBlockSize < length) {
                CancelNow();
                return false;
            }
        }
        writeWhole = true;
        return true;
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
};

TransferProtocol::TransferProtocol(TransferWindow& window, TransferJob job, int16_t watchedPort, bool autoDetect)
    : d_(std::make_unique<State>(window, std::move(job), watchedPort, autoDetect)) {}

TransferProtocol::TransferProtocol(TransferWindow& window, TransferJob job)
    : TransferProtocol(window, std::move(job), GetComPort(), GetComAuto()) {}

TransferProtocol::~TransferProtocol() = default;

TransferOutcome TransferProtocol::StartTransfer() {
    State& s = *d_;
    s.running = true;
    s.counters = {};
    s.outcome.failure = TransferFailure::None;
    s.outcome.notice.reset();
    s.outcome.blocksToCheck = s.outcome.blocksWritten = 0;
    s.outcome.partlyWritten = false;
    s.outcome.verifyAddress = -1;
    s.writeWhole = false;
    s.blocksSent = 0;
    clearComuniStatus(s.autoDetect ? QString() : QStringLiteral("COM%1").arg(s.watchedPort));
    s.Trace(QStringLiteral("日時"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd hh:mm")));
    if (!s.readMode) s.Trace(QStringLiteral("機種"), ShortModelName(s.DeviceType()));
    const bool done = s.autoDetect ? s.AutoDetect() : s.FixedPort();
    s.FlushTrace();
    s.running = false;
    if (!done) {
        // A refused port closes the window as a cancel does, but is told as what it is.
        if (s.cancel && s.outcome.failure != TransferFailure::Denied) s.outcome.failure = TransferFailure::Cancelled;
        else if (s.outcome.failure == TransferFailure::None) s.outcome.failure = TransferFailure::Link;
    }
    // A write that wrote a block and did not reach its end left the device half old, half new:
    // the system log says so, with the port and the blocks.
    if (!s.readMode && s.blocksSent > 0 && !s.writeWhole) {
        s.outcome.partlyWritten = true;
        const QString device = ComPortPath(s.transferPort);
        WriteSysLogMsg(QStringLiteral("COM%1").arg(s.transferPort) +
                       (device.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(device)) + QStringLiteral(": ") +
                       PartlyWrittenText(s.outcome));
    }
    return s.outcome;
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
void TransferProtocol::SetReplyLimit(std::chrono::milliseconds limit) { d_->replyLimit = limit; }

void TransferProtocol::ClosePort() {
    State& s = *d_;
    if (s.transferPort != 0) {
        const int16_t n = s.transferPort;
        s.Trace(QStringLiteral("ポートクローズ"), QString::number(n));
        SerialLink* link = s.LinkOf(n);
        const bool closed = !link || link->Close();
        s.Trace(QStringLiteral("ポートクローズ"), closed ? QStringLiteral("成功") : QStringLiteral("失敗"));
        s.transferPort = 0;
    }
    s.FlushTrace();
    s.links.clear();
}

bool TransferProtocol::IsReadMode() const { return d_->readMode; }
bool TransferProtocol::AutoDetect() const { return d_->autoDetect; }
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
