// kv500cli write / read: the transfer with the device, run by the same protocol as the wizard.
// Trace lines go to the output stream as they happen; prompts, messages and boxes to the error
// stream. Ctrl+C ends the transfer at its next poll; the port is closed as usual.
#include "app/CliCommon.h"

#include "editor/CheckSettings.h"
#include "editor/DestinationLists.h"
#include "editor/SettingsCompare.h"
#include "platform/PortMap.h"
#include "settings/ProgramData.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsFileProbe.h"
#include "settings/SettingsRecord.h"
#include "transfer/ComuniTrace.h"
#include "transfer/PolledTransferWindow.h"
#include "transfer/TransferProtocol.h"
#include "util/FsPath.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <csignal>
#include <memory>
#include <optional>

using namespace cli;

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) { g_interrupted = 1; }

// SIGINT and SIGTERM set the flag while the object lives.
class InterruptGuard {
public:
    InterruptGuard() {
        g_interrupted = 0;
        struct sigaction sa {};
        sa.sa_handler = OnInterrupt;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, &oldInt_);
        sigaction(SIGTERM, &sa, &oldTerm_);
    }
    ~InterruptGuard() {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
    }

private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

class StreamTrace : public TraceView {
public:
    explicit StreamTrace(QTextStream& out) : out_(out) {}
    void AppendTraceLine(const QString& line) override { out_ << line << Qt::endl; }
    void ClearTrace() override {}
    void SetVoiceLength(const QByteArray&) override {}

private:
    QTextStream& out_;
};

struct PortChoice {
    bool fromPreferences = true;
    int16_t number = 0;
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
    const QString wanted = QFileInfo(port).canonicalFilePath();
    int16_t free = 0;
    for (const PortMapEntry& e : ListPortMap()) {
        if (!e.path.isEmpty() && (e.path == port || (!wanted.isEmpty() && QFileInfo(e.path).canonicalFilePath() == wanted)))
            return PortChoice{false, int16_t(e.number)};
        if (e.path.isEmpty() && free == 0) free = int16_t(e.number);
    }
    if (free == 0) free = 9;
    SetSessionComPortPath(free, port);
    return PortChoice{false, free};
}

int BadPort(CliIo& io) { return UsageError(io, QStringLiteral("--port には COM0 ～ COM9 か装置のパスを指定してください。")); }

void Say(CliIo& io, const QString& text) {
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    io.err << t << Qt::endl;
}

struct RunResult {
    int result = -1;            // of the transfer; 130 when the user interrupted it
    bool deviceEmpty = false;   // a read found no settings in the device
    TransferOutcome found;
    int16_t port = 0;           // the port the transfer talked on; 0 when none was found
};

// Runs one transfer to its end and closes the port.
RunResult RunTransfer(CliIo& io, const TransferJob& job, const PortChoice& choice) {
    StreamTrace trace(io.out);
    SetTraceView(&trace);
    PolledTransferWindow window(QStringLiteral("kv500cli."));
    std::unique_ptr<TransferProtocol> owned =
        choice.fromPreferences ? std::make_unique<TransferProtocol>(window, job)
                               : std::make_unique<TransferProtocol>(window, job, choice.number, false);
    TransferProtocol& protocol = *owned;
    window.Attach(&protocol);
    int lastTens = -1;
    window.onBottomMessage = [&](const QString& text, bool) {
        if (!text.isEmpty()) Say(io, text);
    };
    window.onProgress = [&](int percent) {
        if (percent / 10 == lastTens) return;
        lastTens = percent / 10;
        io.err << QStringLiteral("進行状況 %1%").arg(percent) << Qt::endl;
    };
    window.cancelRequested = [] { return g_interrupted != 0; };
    window.onMessage = [&](const QString& title, const QString& text) { PrintBox(io.err, title, text); };

    Say(io, QStringLiteral("本体の電源スイッチ(POWER)をONにします。\nONにすると、すぐに設定内容の転送が始まります"));
    int16_t result = -1;
    int16_t port = 0;
    {
        InterruptGuard guard;
        result = protocol.StartTransfer();
        window.StopTimer();
        port = protocol.TransferPort();
        protocol.ClosePort();
        if (g_interrupted) {
            SetTraceView(nullptr);
            Say(io, QStringLiteral("中断しました。"));
            return {130, false, protocol.Outcome(), port};
        }
    }
    SetTraceView(nullptr);
    if (result == 0) {   // the bottom message has said the transfer is over
        Say(io, QStringLiteral("本体の電源スイッチ(POWER)をOFFにして下さい。"));
    } else {
        Say(io, QStringLiteral("設定内容の転送が失敗しました。"));
        Say(io, QStringLiteral("通信ケーブル、通信ポート、ＡＣアダプターを確認して下さい。"));
    }
    return {result, protocol.DeviceWasEmpty(), protocol.Outcome(), port};
}

}  // namespace

int cli::RunWrite(const ParsedArgs& args, CliIo& io) {
    const QString path = args.positional.at(0);
    const std::optional<PortChoice> port = ChoosePort(args);
    if (!port) return BadPort(io);

    // The file's own model is the type.
    SettingsRecord record;
    if (!LoadGivenSettings(path, DEVICE_TYPE_A, record, io)) return kCliError;
    const bool ignoreErrors = args.flags.contains(QStringLiteral("--ignore-errors")) || GetIgnoreErrors();
    // A file without settings loads as the defaults: that is not what the device should get.
    if (!HasSettingsSection(path)) {
        Say(io, QStringLiteral("警告: ") + NoSettingsSectionWarning(fspath::Display(path)));
        if (!ignoreErrors)
            return Error(io, QStringLiteral("設定がないファイルは転送しません。それでも転送するには --ignore-errors を指定してください。"));
    }

    const SettingsCheckResult check = CheckSettingsRecord(record, TheProgramData().NoEntry());
    if (check.HasErrors()) {
        Say(io, QStringLiteral("設定エラー: ") + check.BoxText());
        if (!ignoreErrors)
            return Error(io, QStringLiteral("設定にエラーがあるため転送しません。エラーを無視して転送するには --ignore-errors を指定してください。"));
    }

    const RunResult done = RunTransfer(io, TransferJob{false, record.Model, record}, *port);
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
    const std::optional<PortChoice> port = ChoosePort(args);
    if (!port) return BadPort(io);
    // Refused before the device is touched.
    if (fspath::Exists(output) && !force)
        return Error(io, QStringLiteral("%1 は既に存在します。上書きするには --force を指定してください。").arg(output));

    const RunResult done = RunTransfer(io, TransferJob{true, deviceType, DefaultSetting(deviceType)}, *port);
    if (done.result == 130) return kCliInterrupted;
    if (done.result != 0) return kCliError;
    if (done.deviceEmpty || !done.found.record)
        return Error(io, QStringLiteral("本体のメモリに設定内容がありません（消去された状態です）。ファイルは作りませんでした。"));
    if (done.found.deviceType != deviceType)
        Say(io, QStringLiteral("接続された本体は %1 でした。その機種の設定として保存します。").arg(ProductName(done.found.deviceType)));

    if (SaveSettings(output, *done.found.record, SaveMode::Overwrite).outcome != SettingsSave::Written)
        return Error(io, output + QStringLiteral(" に保存できませんでした。"));
    return kCliOk;
}

int cli::RunCompare(const ParsedArgs& args, CliIo& io) {
    const QString path = args.positional.at(0);
    const std::optional<PortChoice> port = ChoosePort(args);
    if (!port) return BadPort(io);

    // The file's own model is the type the device is expected to be; a file that cannot be
    // compared is refused before the device is touched.
    SettingsRecord file;
    if (!LoadGivenSettings(path, DEVICE_TYPE_A, file, io)) return kCliUsage;
    if (!HasSettingsSection(path)) Say(io, QStringLiteral("警告: ") + NoSettingsSectionWarning(fspath::Display(path)));
    SelectTypeLookupLists(file.Model);
    if (const SettingsComparison own = CompareSettings(file, file); own.unbuildable != 0) {
        Error(io, path + QStringLiteral(": ") + own.problem);
        return kCliUsage;
    }

    const RunResult done = RunTransfer(io, TransferJob{true, file.Model, file}, *port);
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

    const SettingsComparison result = CompareSettings(file, *done.found.record);
    if (result.unbuildable != 0) {
        Error(io, where + QStringLiteral("の設定: ") + result.problem);
        return kCliUsage;
    }
    io.out << ComparisonText(result, DeviceMatchesFileText()) << Qt::flush;
    return result.Equal() ? kCliOk : kCliError;
}
