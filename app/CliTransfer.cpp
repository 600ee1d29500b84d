// kv500cli write / read: the transfer with the device, run by the same protocol as the wizard.
// Trace lines go to the output stream as they happen; prompts, messages and boxes to the error
// stream. Ctrl+C, SIGTERM or a closed terminal stops the transfer after the block being written
// (a second one at once); the port is closed as usual.
#include "app/CliCommon.h"

#include "app/ProgramDataOfRun.h"
#include "editor/CheckSettings.h"
#include "editor/DestinationLists.h"
#include "editor/SettingsCompare.h"
#include "platform/PortMap.h"
#include "register/TransferRecording.h"
#include "settings/ProgramData.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsRecord.h"
#include "transfer/ComuniTrace.h"
#include "transfer/PolledTransferWindow.h"
#include "transfer/TransferProtocol.h"
#include "util/FsPath.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>

using namespace cli;

namespace {

// A device that has not answered a frame for this long has stopped answering.
constexpr std::chrono::milliseconds kDefaultReplyLimit{30000};
const QString kReplyTimeoutOption = QStringLiteral("--reply-timeout");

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

void Say(CliIo& io, const QString& text) {
    io.out.flush();  // the trace so far comes first
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    io.err << t << Qt::endl;
}

struct RunResult {
    int result = -1;            // of the transfer; 130 when the user interrupted it
    bool deviceEmpty = false;   // a read found no settings in the device
    TransferOutcome found;
    int lengthField = 0;        // then: the image's end offset as the device gave it
    int16_t port = 0;           // the port the transfer talked on; 0 when none was found
};

// Runs one transfer to its end and closes the port; recorded in the register as kind, with the
// settings file involved.
RunResult RunTransfer(CliIo& io, const TransferJob& job, const PortChoice& choice, TransferKind kind, const QString& file) {
    StreamTrace trace(io.out);
    SetTraceView(&trace);
    StopSignals guard;
    PolledTransferWindow window(QStringLiteral("kv500cli."));
    std::unique_ptr<TransferProtocol> owned =
        choice.fromPreferences ? std::make_unique<TransferProtocol>(window, job)
                               : std::make_unique<TransferProtocol>(window, job, choice.number, false);
    TransferProtocol& protocol = *owned;
    protocol.SetReplyLimit(choice.replyLimit);
    int lastTens = -1;
    window.onBottomMessage = [&](const QString& text, bool) {
        if (!text.isEmpty()) Say(io, text);
    };
    window.onProgress = [&](int percent) {
        if (percent / 10 == lastTens) return;
        lastTens = percent / 10;
        io.out.flush();
        io.err << QStringLiteral("進行状況 %1%").arg(percent) << Qt::endl;
    };
    window.onMessage = [&](const QString& title, const QString& text) { PrintBox(io.err, title, text); };
    // A stop waits for the block being written to be verified (a second one does not), so the
    // device is never left with a block sent but not checked.
    int stops = 0;
    window.stopFd = guard.WakeFd();
    window.onStop = [&guard, &protocol, &stops] {
        guard.ClearWake();
        for (const int count = StopSignals::Count(); stops < count; ++stops) protocol.RequestStop();
    };
    window.Attach(&protocol);

    Say(io, QStringLiteral("本体の電源スイッチ(POWER)をONにします。\nONにすると、すぐに設定内容の転送が始まります"));
    TransferRecording recording(kind, file, true, job.record);
    recording.Begin();
    int16_t result = -1;
    result = protocol.StartTransfer();
    window.Detach();
    recording.Finish(protocol, result);
    if (!recording.Warning().isEmpty()) Say(io, QStringLiteral("警告: ") + recording.Warning());
    const int16_t port = protocol.TransferPort();
    protocol.ClosePort();
    SetTraceView(nullptr);
    if (StopSignals::Requested()) {
        Say(io, QStringLiteral("中断しました。"));
        return {130, false, protocol.Outcome(), 0, port};
    }
    if (result == 0) {   // the bottom message has said the transfer is over
        Say(io, QStringLiteral("本体の電源スイッチ(POWER)をOFFにして下さい。"));
    } else {
        const TransferOutcome& found = protocol.Outcome();
        Say(io, QStringLiteral("設定内容の転送が失敗しました。"));
        Say(io, FailureText(found.failure, job.deviceType, found.connectedType, found.firmVersion));
    }
    const QByteArray& image = protocol.Image();
    const int length = image.size() > 0x21 ? uint8_t(image.at(0x21)) * 256 + uint8_t(image.at(0x20)) : 0;
    return {result, protocol.DeviceWasEmpty(), protocol.Outcome(), length, port};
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
        Say(io, QStringLiteral("設定エラー: ") + check.ErrorListText());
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

    const RunResult done = RunTransfer(io, TransferJob{false, record.Model, record, TheProgramData()}, *port, TransferKind::Write, path);
    if (done.result == 130) return kCliInterrupted;
    return done.result == 0 ? kCliOk : kCliError;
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

    const RunResult done = RunTransfer(io, TransferJob{true, deviceType, DefaultSetting(deviceType), TheProgramData()}, *port, TransferKind::Read, QString());
    if (done.result == 130) return kCliInterrupted;
    if (done.result != 0) return kCliError;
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
    const std::optional<PortChoice> port = GivenPort(args, io, rc);
    if (!port) return rc;

    // The file's own model is the type the device is expected to be; a file that cannot be
    // compared is refused before the device is touched.
    SettingsRecord file;
    if (!LoadGivenSettings(path, DEVICE_TYPE_A, file, io)) return kCliUsage;
    if (const SettingsComparison own = CompareSettings(file, file, TheProgramData()); own.unbuildable != 0) {
        Error(io, path + QStringLiteral(": ") + own.problem);
        return kCliUsage;
    }

    const RunResult done = RunTransfer(io, TransferJob{true, file.Model, file, TheProgramData()}, *port, TransferKind::Compare, path);
    if (done.result == 130) return kCliInterrupted;
    const QString device = args.values.contains(QStringLiteral("--port"))
                               ? args.values.value(QStringLiteral("--port")).trimmed()
                               : done.port > 0 ? QStringLiteral("COM%1").arg(done.port) : QString();
    const QString where = device.isEmpty() ? QStringLiteral("本体") : QStringLiteral("本体 (%1) ").arg(device);
    if (done.result != 0) {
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
    io.out << ComparisonText(result, DeviceMatchesFileText()) << Qt::flush;
    return result.Equal() ? kCliOk : kCliError;
}
