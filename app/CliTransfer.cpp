// kv500cli write / read / compare: the transfer with the device, run by the same protocol as the
// wizard. The output stream carries only the result; prompts, messages, boxes and the progress go
// to the error stream, the trace lines too with --trace (they always reach the transfer log). Ctrl+C, SIGTERM or a closed terminal stops the transfer after the block being written
// (a second one at once); the port is closed as usual.
#include "app/CliCommon.h"

#include "app/ProgramDataOfRun.h"
#include "editor/CheckSettings.h"
#include "editor/DestinationLists.h"
#include "editor/SettingsCompare.h"
#include "serial/PortMap.h"
#include "register/TransferRecording.h"
#include "serial/SerialLink.h"
#include "settings/DeviceImage.h"
#include "settings/ProgramData.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsRecord.h"
#include "transfer/TransferTrace.h"
#include "transfer/ConsoleTransferWindow.h"
#include "transfer/TransferProtocol.h"
#include "util/FsPath.h"
#include "util/ShownText.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>

#include <sys/ioctl.h>
#include <unistd.h>

using namespace cli;

namespace {

// A device that has not answered a frame for this long has stopped answering.
constexpr std::chrono::milliseconds kDefaultReplyLimit{30000};
const QString kReplyTimeoutOption = QStringLiteral("--reply-timeout");

// The trace lines of a transfer as they are made (--trace: the error stream; a child of a
// parallel write: its output, read by the parent).
class StreamTrace : public TraceView {
public:
    explicit StreamTrace(QTextStream& out) : out_(out) {}
    // Each line goes out as it is made (one write), so a stop or a crash loses none.
    void AppendTraceLine(const QString& line) override {
        out_ << line << '\n';
        out_.flush();
    }
    void ClearTrace() override {}
    void SetVoiceLength(const QByteArray&) override {}

private:
    QTextStream& out_;
};

struct PortChoice {
    bool fromPreferences = true;
    int16_t number = 0;
    std::chrono::milliseconds replyLimit{kDefaultReplyLimit};
};

// "COM3" or a device path; nothing: the preferences.
std::optional<PortChoice> ChoosePort(const ParsedArgs& args) {
    if (!args.values.contains(QStringLiteral("--port"))) return PortChoice{};
    const QString port = args.values.value(QStringLiteral("--port")).trimmed();
    if (port.isEmpty()) return std::nullopt;
    static const QRegularExpression com(QStringLiteral("^COM([0-9])$"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = com.match(port);
    if (m.hasMatch()) return PortChoice{false, int16_t(m.captured(1).toInt())};
    if (port.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) && !port.contains(QLatin1Char('/')))
        return std::nullopt;   // COM10 and the like
    // A device path runs under its COM number, or under a free one for this run only.
    return PortChoice{false, ComNumberForPath(port, 0, 9)};
}

// The --port of a transfer command, checked; nullopt after the message (exit code in rc).
std::optional<PortChoice> GivenPort(const ParsedArgs& args, CliIo& io, int& rc) {
    const std::optional<PortChoice> port = ChoosePort(args);
    if (!port) {
        rc = UsageError(io, QStringLiteral("--port には COM0 ～ COM9 か装置のパスを指定してください。"));
        return std::nullopt;
    }
    if (const QString problem = PortOptionProblem(args); !problem.isEmpty()) {
        rc = Error(io, problem);
        return std::nullopt;
    }
    std::optional<PortChoice> chosen = port;
    if (args.values.contains(kReplyTimeoutOption)) {
        bool ok = false;
        const double seconds = args.values.value(kReplyTimeoutOption).trimmed().toDouble(&ok);
        if (!ok || !(seconds > 0) || seconds > 24 * 3600) {
            rc = UsageError(io, QStringLiteral("--reply-timeout には 0 より大きい秒数を指定してください。"));
            return std::nullopt;
        }
        chosen->replyLimit = std::chrono::milliseconds(std::max<int64_t>(1, std::llround(seconds * 1000)));
    }
    return chosen;
}

// Columns a character takes on a terminal: 2 for the wide ones (kanji, kana, full-width forms),
// 1 for the others (half-width katakana included).
int Columns(QChar c) {
    const char16_t u = c.unicode();
    const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xAC00 && u <= 0xD7A3) ||
                      (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
                      (u >= 0xFFE0 && u <= 0xFFE6);
    return wide ? 2 : 1;
}

// What a transfer tells the user on the error stream: its messages, and its progress. On a
// terminal the progress is one line drawn again in place (at most ten times a second, cut to the
// terminal's width); elsewhere a plain line every 10 %.
class TransferConsole {
public:
    explicit TransferConsole(CliIo& io) : io_(io) {
        const auto* file = qobject_cast<const QFile*>(io.err.device());
        terminal_ = file && file->handle() == STDERR_FILENO && ::isatty(STDERR_FILENO) == 1;
    }
    ~TransferConsole() { EndLine(); }

    void Say(const QString& text) {
        EndLine();
        io_.out.flush();
        QString t = text;
        t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        io_.err << ControlsShown(t, true) << Qt::endl;
    }
    void Box(const QString& title, const QString& text) {
        EndLine();
        PrintBox(io_.err, title, text);
    }
    void Percent(int percent) {
        if (terminal_ || percent / 10 == lastTens_) return;
        lastTens_ = percent / 10;
        io_.err << QStringLiteral("進行状況 %1%").arg(percent);
        if (total_ > 0) io_.err << QStringLiteral("（%1/%2 ブロック）").arg(done_).arg(total_);
        io_.err << Qt::endl;
    }
    void Blocks(int done, int total) {
        const Clock::time_point now = Clock::now();
        if (done_ == 0 || total != total_) started_ = now;   // the estimate counts from the first block
        done_ = done;
        total_ = total;
        if (!terminal_) return;
        if (drawn_ && done < total && now - lastDraw_ < std::chrono::milliseconds(100)) return;
        lastDraw_ = now;
        QString line = QStringLiteral("進行状況 %1/%2 ブロック %3%").arg(done).arg(total).arg(ProgressPercent(done, total));
        if (done > 1 && done < total) {
            const double perBlock = std::chrono::duration<double>(now - started_).count() / (done - 1);
            line += QStringLiteral(" 残り約%1秒").arg(int(std::ceil(perBlock * (total - done))));
        }
        io_.err << '\r' << Fitted(line) << QStringLiteral("\x1b[K") << Qt::flush;
        drawn_ = true;
    }

private:
    using Clock = std::chrono::steady_clock;

    // The line cut to one column less than the terminal is wide, so that it never wraps.
    static QString Fitted(const QString& line) {
        winsize ws {};
        const int width = ::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 ? ws.ws_col : 80;
        QString out;
        int used = 0;
        for (QChar c : line) {
            if (used + Columns(c) > width - 1) break;
            used += Columns(c);
            out += c;
        }
        return out;
    }
    void EndLine() {
        if (!drawn_) return;
        io_.err << '\n' << Qt::flush;
        drawn_ = false;
    }

    CliIo& io_;
    bool terminal_ = false;
    bool drawn_ = false;
    int lastTens_ = -1;
    int done_ = 0;
    int total_ = 0;
    Clock::time_point started_{};
    Clock::time_point lastDraw_{};
};

void Say(CliIo& io, const QString& text) { TransferConsole(io).Say(text); }

enum class TraceTo { None, Errors, Output };
// --trace: the trace on the error stream too.
TraceTo TraceOption(const ParsedArgs& args) {
    return args.flags.contains(QStringLiteral("--trace")) ? TraceTo::Errors : TraceTo::None;
}

struct RunResult {
    bool interrupted = false;   // the user stopped the transfer
    bool deviceEmpty = false;   // a read found no settings in the device
    TransferOutcome found;
    int lengthField = 0;        // then: the image's end offset as the device gave it
    int16_t port = 0;           // the port the transfer talked on; 0 when none was found
};

// Runs one transfer to its end and closes the port; recorded in the register as kind, with the
// settings file involved. image: written instead of the one built from the job's record.
RunResult RunTransfer(CliIo& io, const TransferJob& job, const PortChoice& choice, TransferKind kind, const QString& file,
                      const QByteArray& image = {}, TraceTo traceTo = TraceTo::None) {
    // The trace always reaches the transfer log; the terminal only when asked.
    StreamTrace trace(traceTo == TraceTo::Output ? io.out : io.err);
    SetTraceView(traceTo == TraceTo::None ? nullptr : &trace);
    TransferConsole console(io);
    StopSignals guard;
    ConsoleTransferWindow window(QStringLiteral("kv500cli."));
    std::unique_ptr<TransferProtocol> owned =
        choice.fromPreferences ? std::make_unique<TransferProtocol>(window, job)
                               : std::make_unique<TransferProtocol>(window, job, choice.number, false);
    TransferProtocol& protocol = *owned;
    if (!image.isEmpty()) protocol.SetImageToWrite(image);
    protocol.SetReplyLimit(choice.replyLimit);
    window.onBottomMessage = [&](const QString& text, bool) {
        if (!text.isEmpty()) console.Say(text);
    };
    window.onBlocks = [&](int done, int total) { console.Blocks(done, total); };
    window.onFailure = ReportError;
    window.onProgress = [&](int percent) { console.Percent(percent); };
    // A stop waits for the block being written to be verified (a second one does not), so the
    // device is never left with a block sent but not checked.
    int stops = 0;
    window.stopFd = guard.WakeFd();
    window.onStop = [&guard, &protocol, &stops] {
        guard.ClearWake();
        for (const int count = StopSignals::Count(); stops < count; ++stops) protocol.RequestStop();
    };
    window.Attach(&protocol);

    // A fixed port that cannot be opened (this user may not, another program holds it, there is
    // no device) is refused before the user is asked to switch on: the refused open's report
    // says why and what to do.
    const bool unusable = !protocol.AutoDetect() && ProbeLink(protocol.WatchedPort()).access != PortAccess::Usable;
    if (!unusable)
        console.Say(QStringLiteral("本体の電源スイッチ(POWER)をONにします。\nONにすると、すぐに設定内容の転送が始まります"));
    TransferRecording recording(kind, file, true, job.record);
    recording.Begin();
    const TransferOutcome found = protocol.StartTransfer();
    if (found.notice) console.Box(found.notice->title, found.notice->text);
    window.Detach();
    recording.Finish(protocol);
    if (!recording.Warning().isEmpty()) console.Say(QStringLiteral("警告: ") + recording.Warning());
    const int16_t port = protocol.TransferPort();
    protocol.ClosePort();
    SetTraceView(nullptr);
    if (!found.Succeeded() && StopSignals::Requested()) {
        console.Say(QStringLiteral("中断しました。"));
        if (const QString partly = PartlyWrittenText(found); !partly.isEmpty()) console.Say(partly);
        return {true, false, found, 0, port};
    }
    if (found.Succeeded()) {   // the bottom message has said the transfer is over
        console.Say(QStringLiteral("本体の電源スイッチ(POWER)をOFFにして下さい。"));
    } else {
        console.Say(QStringLiteral("設定内容の転送が失敗しました。"));
        console.Say(OutcomeText(found, job.deviceType));
        if (const QString note = recording.InterruptedWriteNote(); !note.isEmpty()) console.Say(note);
    }
    const QByteArray& held = protocol.Image();
    const int length = held.size() > 0x21 ? uint8_t(held.at(0x21)) * 256 + uint8_t(held.at(0x20)) : 0;
    return {false, protocol.DeviceWasEmpty(), found, length, port};
}

}  // namespace

int cli::RunWrite(const ParsedArgs& args, CliIo& io) {
    const QString path = args.positional.at(0);
    int rc = kCliOk;
    const std::optional<PortChoice> port = GivenPort(args, io, rc);
    if (!port) return rc;

    // The file's own model is the type.
    SettingsRecord record;
    if (!LoadGivenSettings(path, DEVICE_TYPE_A, record, io)) return kCliError;
    const bool ignoreErrors = args.flags.contains(QStringLiteral("--ignore-errors")) || GetIgnoreErrors();

    const SettingsCheckResult check = CheckSettingsRecord(record, TheProgramData().NoEntry(), TheProgramData().Codec());
    if (check.HasErrors()) {
        io.out.flush();
        PrintBox(io.err, QStringLiteral("設定エラー"), check.ErrorListText());
        if (!ignoreErrors)
            return Error(io, QStringLiteral("設定にエラーがあるため転送しません。エラーを無視して転送するには --ignore-errors を指定してください。"));
    }
    // Warnings are said and the write goes on (a parallel write's parent has said them);
    // --strict makes them errors.
    if (!args.flags.contains(QStringLiteral("--parallel-child"))) {
        PrintCheckWarnings(io.err, check);
        if (check.HasWarnings() && args.flags.contains(QStringLiteral("--strict")))
            return Error(io, QStringLiteral("警告があるため転送しません（--strict）。"));
    }

    const RunResult done = RunTransfer(io, TransferJob{false, record.Model, record, TheProgramData()}, *port, TransferKind::Write,
                                       path, {}, TraceOption(args));
    if (done.interrupted) return kCliInterrupted;
    return done.found.Succeeded() ? kCliOk : kCliError;
}

int cli::RunWriteImage(const ParsedArgs& args, CliIo& io, int16_t deviceType, const QByteArray& image) {
    int rc = kCliOk;
    const std::optional<PortChoice> port = GivenPort(args, io, rc);
    if (!port) return rc;
    // The settings of the image, for the register: as the device will hold them.
    SettingsRecord record = DefaultSetting(deviceType);
    if (DecodeDeviceImage(image, TheProgramData().Codec(), record))
        return Error(io, QStringLiteral("転送する設定を受け取れませんでした。"));
    // A child of a parallel write hands its trace to its parent (which logs it) on its output.
    const RunResult done = RunTransfer(io, TransferJob{false, deviceType, record, TheProgramData()}, *port, TransferKind::Write,
                                       args.positional.at(0), image, TraceTo::Output);
    if (done.interrupted) return kCliInterrupted;
    return done.found.Succeeded() ? kCliOk : kCliError;
}

int cli::RunRead(const ParsedArgs& args, CliIo& io) {
    const QString type = args.values.value(QStringLiteral("--type"));
    QString output = args.values.value(QStringLiteral("-o"));
    const bool force = args.flags.contains(QStringLiteral("--force"));
    if (type.isEmpty()) return UsageError(io, QStringLiteral("--type A または --type D を指定してください。"));
    if (output.isEmpty()) return UsageError(io, QStringLiteral("-o で保存する設定ファイルを指定してください。"));
    const std::optional<int16_t> typeGiven = DeviceTypeFromText(type);
    if (!typeGiven) return UsageError(io, QStringLiteral("--type には A か D を指定してください。"));
    const int16_t deviceType = *typeGiven;
    int rc = kCliOk;
    const std::optional<PortChoice> port = GivenPort(args, io, rc);
    if (!port) return rc;
    // Refused before the device is touched.
    QStringList inputs{DefaultCfgPath()};
    if (const QString device = args.values.value(QStringLiteral("--port")).trimmed(); device.contains(QLatin1Char('/')))
        inputs << device;
    if (QString problem = TargetProblem(output, inputs); !problem.isEmpty() || !(problem = OutputProblem(output, force)).isEmpty())
        return Error(io, problem);

    const RunResult done = RunTransfer(io, TransferJob{true, deviceType, DefaultSetting(deviceType), TheProgramData()}, *port,
                                       TransferKind::Read, QString(), {}, TraceOption(args));
    if (done.interrupted) return kCliInterrupted;
    if (!done.found.Succeeded()) return kCliError;
    if (done.deviceEmpty && done.lengthField >> 8 != 0xFF)
        return Error(io, QStringLiteral("本体のメモリの設定の長さ (%1 バイト) が正しくありません（4096 バイト未満のはずです）。ファイルは作りませんでした。")
                             .arg(done.lengthField));
    if (done.deviceEmpty || !done.found.record)
        return Error(io, QStringLiteral("本体のメモリに設定内容がありません（消去された状態です）。ファイルは作りませんでした。"));
    if (done.found.deviceType != deviceType)
        Say(io, QStringLiteral("接続された本体は %1 でした。その機種の設定として保存します。").arg(ProductName(done.found.deviceType)));

    if (const SettingsSave saved = SaveSettings(output, *done.found.record, SaveMode::Overwrite);
        saved.outcome != SettingsSave::Written)
        return Error(io, SaveProblem(output, true, output + QStringLiteral(" に保存できませんでした。") + saved.reason));
    return kCliOk;
}

int cli::RunCompare(const ParsedArgs& args, CliIo& io) {
    const QString path = args.positional.at(0);
    int rc = kCliOk;
    // A port that cannot be used means the device could not be compared, not that it differs.
    const std::optional<PortChoice> port = GivenPort(args, io, rc);
    if (!port) return kCliUsage;

    // The file's own model is the type the device is expected to be; a file that cannot be
    // compared is refused before the device is touched.
    SettingsRecord file;
    if (!LoadGivenSettings(path, DEVICE_TYPE_A, file, io)) return kCliUsage;
    if (const SettingsComparison own = CompareSettings(file, file, TheProgramData()); own.unbuildable != 0) {
        Error(io, path + QStringLiteral(": ") + own.problem);
        return kCliUsage;
    }

    const RunResult done = RunTransfer(io, TransferJob{true, file.Model, file, TheProgramData()}, *port, TransferKind::Compare,
                                       path, {}, TraceOption(args));
    if (done.interrupted) return kCliInterrupted;
    const QString device = args.values.contains(QStringLiteral("--port"))
                               ? args.values.value(QStringLiteral("--port")).trimmed()
                               : done.port > 0 ? QStringLiteral("COM%1").arg(done.port) : QString();
    const QString where = device.isEmpty() ? QStringLiteral("本体") : QStringLiteral("本体 (%1) ").arg(device);
    if (!done.found.Succeeded()) {
        Error(io, where + QStringLiteral("の設定を読み込めなかったため、%1 と比較できませんでした。").arg(path));
        return kCliUsage;
    }
    if (done.deviceEmpty || !done.found.record) {
        Error(io, where + QStringLiteral("のメモリに設定内容がありません（消去された状態です）。%1 と比較できませんでした。").arg(path));
        return kCliUsage;
    }
    if (done.found.deviceType != file.Model)
        Say(io, QStringLiteral("接続された本体は %1 でした。").arg(ProductName(done.found.deviceType)));

    const SettingsComparison result = CompareSettings(file, *done.found.record, TheProgramData());
    if (result.unbuildable != 0) {
        Error(io, where + QStringLiteral("の設定: ") + result.problem);
        return kCliUsage;
    }
    // Standard output: only the difference lines (a header first with --header); the count on
    // the error stream.
    if (args.flags.contains(QStringLiteral("--header")))
        io.out << QStringLiteral("項目\tファイルの値\t本体の値") << '\n';
    if (result.Equal()) {
        io.out.flush();
        Say(io, DeviceMatchesFileText());
        return kCliOk;
    }
    io.out << ComparisonText(result, QString()) << Qt::flush;
    Say(io, QStringLiteral("違いは %1 項目です。").arg(result.differences.size()));
    return kCliError;
}
