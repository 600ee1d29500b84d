// kv500cli write with several --port options: the same settings to each device at once. Each
// device gets a kv500cli process of its own (the one-device write with --parallel-child), so a
// device that fails, hangs or vanishes cannot stop or slow the others. This process reads their
// output as it comes, puts the port before each line, keeps the merged trace in the transfer
// log (on the error stream too with --trace) and ends with one result line a device, the only
// thing on the output stream.
#include "app/CliCommon.h"

#include "app/ProgramDataOfRun.h"
#include "editor/CheckSettings.h"
#include "serial/PortMap.h"
#include "serial/SystemLog.h"
#include "settings/DeviceImage.h"
#include "settings/ProgramData.h"
#include "transfer/TransferTrace.h"
#include "transfer/TransferProtocol.h"
#include "util/FsPath.h"
#include "util/ShownText.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <cerrno>
#include <climits>
#include <optional>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <csignal>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace cli;

namespace {

const QString kChildOption = QStringLiteral("--parallel-child");
// The last line a child writes on its error stream: tab-separated model letter (or "-"), version
// (or "-"), blocks written and verified, exit code, why it failed (empty: success, or it failed
// before the transfer began).
const QString kSummaryMark = QStringLiteral("@kv500cli-summary\t");
// Written by a child on its error stream as each block is verified: the blocks verified so far.
const QString kProgressMark = QStringLiteral("@kv500cli-progress\t");

// What a transfer came to, told by its trace lines.
class TraceTally {
public:
    void Take(const QString& line) {
        const std::lock_guard<std::mutex> lock(mutex_);
        const QString received = QStringLiteral("受信：");
        if (line.startsWith(QStringLiteral("受信：応答なし（")) && line.endsWith(QStringLiteral("秒で終了）"))) {
            failure_ = QStringLiteral("応答なし");
        } else if (versionNext_ && line.startsWith(received)) {
            versionNext_ = false;
            QString shown;
            const int32_t number = FirmVersionOf(line.mid(received.size()), &shown);
            version_ = shown;
            if (number < 100 || number > 199) failure_ = QStringLiteral("対応していないバージョンです");
        } else if (line == QStringLiteral("送信：V")) {
            versionNext_ = true;
            started_ = true;
        } else if (line == QStringLiteral("受信：C1A") || line == QStringLiteral("受信：C1D")) {
            model_ = line.back();
        } else if (line == QStringLiteral("照合：正常")) {
            ++verified_;
            // At once and in one write, so that the parent knows it even if this process dies.
            const QByteArray mark = (kProgressMark + QString::number(verified_) + QLatin1Char('\n')).toUtf8();
            [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, mark.constData(), size_t(mark.size()));
        } else if (line == QStringLiteral("照合：エラー")) {
            failure_ = QStringLiteral("照合エラー（書き込んだ内容と読み出した内容が違います）");
        } else if (line == QStringLiteral("通信ケーブル：接続エラー")) {
            failure_ = QStringLiteral("通信ケーブルが接続されていません");
        } else if (line == QStringLiteral("結果：失敗")) {
            failure_ = QStringLiteral("ポートを開けません");
        } else if (line.startsWith(QStringLiteral("エラー："))) {
            const QString what = line.mid(4);
            failure_ = what.endsWith(QStringLiteral("タイプの接続")) ? QStringLiteral("機種が違います")
                       : what == QStringLiteral("未知のコード受信") ? QStringLiteral("判別できない機種です")
                                                                    : QStringLiteral("送信できませんでした");
        }
    }

    QString SummaryLine(int rc) const {
        const std::lock_guard<std::mutex> lock(mutex_);
        QString why;
        if (rc == kCliInterrupted) why = QStringLiteral("中断しました");
        else if (rc != kCliOk) why = !failure_.isEmpty() ? failure_ : started_ ? QStringLiteral("通信が途切れました（ケーブルが抜かれたか、ポートがなくなりました）") : QString();
        return kSummaryMark + QStringList{model_.isNull() ? QStringLiteral("-") : QString(model_),
                                          version_.isEmpty() ? QStringLiteral("-") : version_, QString::number(verified_),
                                          QString::number(rc), why}
                                  .join(QLatin1Char('\t'));
    }

private:
    mutable std::mutex mutex_;   // the transfer may trace from a thread of its own
    QChar model_;
    QString version_;
    QString failure_;
    int verified_ = 0;
    bool versionNext_ = false;
    bool started_ = false;
};

// What the parent hands each child on its standard input: the type letter, then the image.
QByteArray ChildInput(int16_t deviceType, const QByteArray& image) {
    return QByteArray(1, deviceType == DEVICE_TYPE_D ? 'D' : 'A') + image;
}

// A child: the one-device write of the image its parent built and checked (standard input), its
// transfer log lines tallied instead of written.
int RunChild(const ParsedArgs& args, CliIo& io) {
    QByteArray input;
    char buffer[4096];
    for (ssize_t n; input.size() <= kImageBufferSize && (n = ::read(STDIN_FILENO, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        input.append(buffer, n);
    }
    if (input.size() < 2 || input.size() > kImageBufferSize + 1 || (input.at(0) != 'A' && input.at(0) != 'D'))
        return Error(io, QStringLiteral("転送する設定を受け取れませんでした。"));
    auto tally = std::make_shared<TraceTally>();
    SetTransferLogSink([tally](const QString& line) { tally->Take(line); });
    const int rc = RunWriteImage(args, io, input.at(0) == 'D' ? DEVICE_TYPE_D : DEVICE_TYPE_A, input.mid(1));
    SetTransferLogSink({});
    io.out.flush();
    io.err << tally->SummaryLine(rc) << Qt::endl;
    return rc;
}

// A port as the user gave it, and what stands behind it.
struct PortIdentity {
    int number = 0;    // COMn; 0 when the device has no number
    QString device;    // the device itself (its device number, or its resolved path); empty: none
    QString shown;     // the device for a message
};

const QRegularExpression& ComPattern() {
    static const QRegularExpression com(QStringLiteral("^COM([0-9])$"), QRegularExpression::CaseInsensitiveOption);
    return com;
}

bool PortTextValid(const QString& port) {
    if (port.isEmpty()) return false;
    if (ComPattern().match(port).hasMatch()) return true;
    return !(port.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) && !port.contains(QLatin1Char('/')));
}

PortIdentity IdentityOf(const QString& port) {
    PortIdentity id;
    QString path = port;
    if (const QRegularExpressionMatch m = ComPattern().match(port); m.hasMatch()) {
        id.number = m.captured(1).toInt();
        path = ComPortPath(id.number);
    } else {
        const QString wanted = fspath::Canonical(port);
        for (const PortMapEntry& e : ListPortMap())
            if (!e.path.isEmpty() && (e.path == port || (!wanted.isEmpty() && fspath::Canonical(e.path) == wanted)))
                id.number = e.number;
    }
    if (path.isEmpty()) return id;
    if (!path.contains(QLatin1Char('/'))) {   // a simulated device's name
        id.device = id.shown = path;
        return id;
    }
    const QString resolved = fspath::Canonical(path);
    id.shown = resolved.isEmpty() ? fspath::Absolute(path) : resolved;
    const std::optional<struct stat> st = fspath::Stat(path);
    id.device = st && S_ISCHR(st->st_mode) ? QStringLiteral("rdev:%1").arg(quint64(st->st_rdev)) : id.shown;
    return id;
}

// Two --port options naming one port: why, or empty.
QString DuplicatePorts(const QStringList& ports) {
    std::vector<PortIdentity> ids;
    for (const QString& p : ports) ids.push_back(IdentityOf(p));
    for (size_t i = 0; i < ids.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            QString same;
            if (ids[i].number != 0 && ids[i].number == ids[j].number) same = QStringLiteral("COM%1").arg(ids[i].number);
            else if (!ids[i].device.isEmpty() && ids[i].device == ids[j].device) same = ids[i].shown;
            if (same.isEmpty()) continue;
            return QStringLiteral("--port %1 と --port %2 は同じポート (%3) です。同じポートは1回だけ指定してください。")
                .arg(ports.at(j), ports.at(i), same);
        }
    }
    return QString();
}

// The settings are read and checked once, before any device is touched, and built into the
// image every device gets; nullopt after the message. Errors stop it unless ignoreErrors,
// warnings with strict.
std::optional<QByteArray> ImageForEveryDevice(const QString& path, bool ignoreErrors, bool strict, int16_t& deviceType,
                                              CliIo& io) {
    SettingsRecord record;
    if (!LoadGivenSettings(path, DEVICE_TYPE_A, record, io)) return std::nullopt;
    const SettingsCheckResult check = CheckSettingsRecord(record, TheProgramData().NoEntry(), TheProgramData().Codec());
    if (check.HasErrors()) {
        PrintBox(io.err, QStringLiteral("設定エラー"), check.ErrorListText());
        if (!ignoreErrors) {
            Error(io, QStringLiteral("設定にエラーがあるため、どの本体にも転送しません。それでも転送するには --ignore-errors を指定してください。"));
            return std::nullopt;
        }
    }
    PrintCheckWarnings(io.err, check);
    if (check.HasWarnings() && strict) {
        Error(io, QStringLiteral("警告があるため、どの本体にも転送しません（--strict）。"));
        return std::nullopt;
    }
    QByteArray image(kImageBufferSize, '\0');
    const ImageBuild built = BuildDeviceImage(record, TheProgramData().Codec(), image);
    if (built.error || built.end <= 0 || built.end > kImageMaxLength) {
        if (built.error) ReportError(*built.error);
        Error(io, QStringLiteral("設定内容が本体のメモリに収まらないため、どの本体にも転送しません。"));
        return std::nullopt;
    }
    deviceType = record.Model;
    return image.left(built.end);
}

// kv500cli itself; a program that runs the commands in its own process (a test) has none to start.
QString CliProgram() {
    const QString self = QCoreApplication::applicationFilePath();
    return QFileInfo(self).fileName().startsWith(QStringLiteral("kv500cli")) ? self : QString();
}

// A path that Qt would pass under another name (bytes that are not UTF-8) reaches the child as
// a link to it.
QString PassablePath(const QString& path, const QTemporaryDir& links, int index) {
    if (fspath::IsPlain(path)) return path;
    const QString link = links.filePath(QStringLiteral("arg%1").arg(index));
    if (::symlink(fspath::ToBytes(fspath::Absolute(path)).constData(), QFile::encodeName(link).constData()) != 0) return path;
    return link;
}

struct Device {
    QString port;                      // as given
    QString prefix;                    // before each of its lines
    std::unique_ptr<QProcess> process;
    QByteArray out, err;               // the unfinished last line of each
    bool started = false;
    bool finished = false;
    int rc = -1;
    bool summarised = false;
    QString model, version, why, lastError;
    int blocks = 0;
};

class ParallelWrite {
public:
    ParallelWrite(CliIo& io, std::vector<Device>& devices, int jobs, QByteArray input, bool trace)
        : io_(io), devices_(devices), jobs_(jobs), input_(std::move(input)), trace_(trace) {}

    void Run(const QString& program, const std::function<QStringList(const Device&)>& arguments) {
        program_ = program;
        arguments_ = arguments;
        StopSignals stop;
        QSocketNotifier woken(stop.WakeFd(), QSocketNotifier::Read);
        QObject::connect(&woken, &QSocketNotifier::activated, [&] {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(stop.WakeFd(), &count, sizeof count);
            Forward();
        });
        StartMore();
        if (running_ > 0) loop_.exec();
        stopped_ = StopSignals::Requested();
    }
    bool Stopped() const { return stopped_; }

private:
    // Each signal goes on to every running device: the first lets it finish its block, a second
    // stops it at once (as it does a lone kv500cli write).
    void Forward() {
        for (; forwarded_ < StopSignals::Count(); ++forwarded_)
            for (Device& d : devices_)
                if (d.started && !d.finished) ::kill(static_cast<pid_t>(d.process->processId()), SIGTERM);
        if (running_ == 0) loop_.quit();
    }

    void StartMore() {
        while (running_ < jobs_ && next_ < devices_.size() && !StopSignals::Requested()) Start(devices_[next_++]);
    }

    void Start(Device& d) {
        d.process = std::make_unique<QProcess>();
        QProcess* p = d.process.get();
        p->setProgram(program_);
        p->setArguments(arguments_(d));
        // Every device gets the same bytes, read and checked once here.
        QObject::connect(p, &QProcess::started, [this, p] {
            p->write(input_);
            p->closeWriteChannel();
        });
        // Signals from the terminal reach this process only (it passes them on); a child whose
        // parent has gone stops as on Ctrl+C.
        p->setChildProcessModifier([] {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        });
        QObject::connect(p, &QProcess::readyReadStandardOutput, [this, &d] { Take(d, d.process->readAllStandardOutput(), false); });
        QObject::connect(p, &QProcess::readyReadStandardError, [this, &d] { Take(d, d.process->readAllStandardError(), true); });
        QObject::connect(p, &QProcess::finished, [this, &d](int code, QProcess::ExitStatus status) {
            Finish(d, status == QProcess::NormalExit ? code : -1);
        });
        QObject::connect(p, &QProcess::errorOccurred, [this, &d](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart) return;
            d.why = QStringLiteral("kv500cli を起動できませんでした（%1）").arg(d.process->errorString());
            Finish(d, kCliError);
        });
        d.started = true;
        ++running_;
        p->start();
    }

    void Finish(Device& d, int rc) {
        if (d.finished) return;
        Take(d, d.process->readAllStandardOutput(), false);
        Take(d, d.process->readAllStandardError(), true);
        if (!d.out.isEmpty()) Take(d, "\n", false);
        if (!d.err.isEmpty()) Take(d, "\n", true);
        d.finished = true;
        d.rc = rc;
        --running_;
        StartMore();
        if (running_ == 0) loop_.quit();
    }

    void Take(Device& d, const QByteArray& bytes, bool errors) {
        QByteArray& pending = errors ? d.err : d.out;
        pending += bytes;
        qsizetype end = 0;
        for (qsizetype nl; (nl = pending.indexOf('\n', end)) >= 0; end = nl + 1) {
            const QString line = QString::fromUtf8(pending.constData() + end, nl - end);
            if (!errors) {   // its trace: to the log, and to the error stream with --trace
                AddLogMessage(d.prefix + line);
                if (trace_) io_.err << d.prefix << line << '\n';
            } else if (line.startsWith(kSummaryMark)) {
                TakeSummary(d, line.mid(kSummaryMark.size()).split(QLatin1Char('\t')));
            } else if (line.startsWith(kProgressMark)) {
                d.blocks = std::max(d.blocks, line.mid(kProgressMark.size()).toInt());
            } else {
                if (line.startsWith(QStringLiteral("kv500cli: "))) {
                    d.lastError = line.mid(10);
                    if (d.lastError.endsWith(QStringLiteral("。"))) d.lastError.chop(1);
                }
                io_.err << d.prefix << line << '\n';
            }
        }
        pending.remove(0, end);
        io_.err.flush();
    }

    static void TakeSummary(Device& d, const QStringList& fields) {
        if (fields.size() < 5) return;
        d.summarised = true;
        const QString letter = fields.at(0);
        d.model = letter == QStringLiteral("A") ? ProductName(DEVICE_TYPE_A)
                  : letter == QStringLiteral("D") ? ProductName(DEVICE_TYPE_D)
                                                  : QStringLiteral("-");
        d.version = fields.at(1);
        d.blocks = fields.at(2).toInt();
        d.why = fields.at(4);
    }

    CliIo& io_;
    std::vector<Device>& devices_;
    const int jobs_;
    const QByteArray input_;
    const bool trace_;
    QString program_;
    std::function<QStringList(const Device&)> arguments_;
    QEventLoop loop_;
    size_t next_ = 0;
    int running_ = 0;
    int forwarded_ = 0;
    bool stopped_ = false;
};

// An argument as a shell reads it back.
QString ShellWord(const QString& word) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:=@%+-]+$"));
    if (plain.match(word).hasMatch()) return word;
    return QLatin1Char('\'') + QString(word).replace(QStringLiteral("'"), QStringLiteral("'\\''")) + QLatin1Char('\'');
}

QString ResultText(const Device& d) {
    if (!d.started) return QStringLiteral("中断（転送を始める前）");
    if (d.rc == kCliOk) return QStringLiteral("成功");
    if (d.rc == kCliInterrupted) return QStringLiteral("中断");
    QString why = d.why;
    if (why.isEmpty()) why = !d.lastError.isEmpty() ? d.lastError
                             : d.summarised   ? QStringLiteral("転送を始められませんでした")
                                              : QStringLiteral("kv500cli が異常終了しました");
    return QStringLiteral("失敗（%1）").arg(why);
}

int RunParallel(const ParsedArgs& args, const QStringList& ports, int jobs, CliIo& io) {
    for (const QString& port : ports)
        if (!PortTextValid(port))
            return UsageError(io, QStringLiteral("--port には COM0 ～ COM9 か装置のパスを指定してください（%1）。").arg(port));
    if (const QString same = DuplicatePorts(ports); !same.isEmpty()) return UsageError(io, same);
    const QString path = args.positional.at(0);
    const bool ignoreErrors = args.flags.contains(QStringLiteral("--ignore-errors")) || GetIgnoreErrors();
    int16_t deviceType = DEVICE_TYPE_A;
    const std::optional<QByteArray> image =
        ImageForEveryDevice(path, ignoreErrors, args.flags.contains(QStringLiteral("--strict")), deviceType, io);
    if (!image) return kCliError;
    const QString program = CliProgram();
    if (program.isEmpty()) return Error(io, QStringLiteral("複数の本体への転送には kv500cli のプログラムが必要です。"));

    QTemporaryDir links;
    const QString file = PassablePath(path, links, 0);
    std::vector<Device> devices(size_t(ports.size()));
    for (qsizetype i = 0; i < ports.size(); ++i) {
        devices[size_t(i)].port = ports.at(i);
        devices[size_t(i)].prefix = ControlsShown(fspath::Display(ports.at(i))) + QStringLiteral(": ");
    }
    const auto arguments = [&](const Device& d) {
        QStringList a{QStringLiteral("write"), kChildOption, QStringLiteral("--port"),
                      PassablePath(d.port, links, int(&d - devices.data()) + 1)};
        if (args.flags.contains(QStringLiteral("--verbose"))) a << QStringLiteral("--verbose");
        if (args.values.contains(QStringLiteral("--reply-timeout")))
            a << QStringLiteral("--reply-timeout") << args.values.value(QStringLiteral("--reply-timeout"));
        return a << QStringLiteral("--") << file;   // for its messages; the settings come on its input
    };

    // One transfer log holds the run: every device's trace, each line under its port.
    clearComuniStatus();
    ParallelWrite run(io, devices, std::min<int>(jobs, int(devices.size())), ChildInput(deviceType, *image),
                      args.flags.contains(QStringLiteral("--trace")));
    run.Run(program, arguments);

    io.out << QStringLiteral("ポート\t機種\tバージョン\t書き込んだブロック\t結果") << '\n';
    int written = 0;
    QStringList failed;
    for (const Device& d : devices) {
        const QString model = d.model.isEmpty() ? QStringLiteral("-") : d.model;
        const QString version = d.version.isEmpty() ? QStringLiteral("-") : d.version;
        io.out << fspath::Display(d.port) << '\t' << model << '\t' << version << '\t' << d.blocks << '\t' << ResultText(d) << '\n';
        if (d.rc == kCliOk) ++written;
        else failed << fspath::Display(d.port);
    }
    io.out.flush();
    io.err << QStringLiteral("%1 台のうち %2 台の本体に転送しました。").arg(devices.size()).arg(written);
    if (!failed.isEmpty()) io.err << QStringLiteral("転送できなかったポート: ") << failed.join(QStringLiteral("、"));
    io.err << Qt::endl;
    // The last line: the command that writes again to every port not verified.
    if (!failed.isEmpty()) {
        QStringList again{QStringLiteral("kv500cli"), QStringLiteral("write"), ShellWord(fspath::Display(path))};
        for (const Device& d : devices)
            if (d.rc != kCliOk) again << QStringLiteral("--port") << ShellWord(fspath::Display(d.port));
        if (ignoreErrors) again << QStringLiteral("--ignore-errors");
        io.err << QStringLiteral("もう一度書き込むには: ") << again.join(QLatin1Char(' ')) << Qt::endl;
    }
    if (run.Stopped()) return kCliInterrupted;
    return failed.isEmpty() ? kCliOk : kCliError;
}

}  // namespace

int cli::RunWriteCommand(const ParsedArgs& args, CliIo& io) {
    if (args.flags.contains(kChildOption)) return RunChild(args, io);
    int jobs = INT_MAX;
    if (args.values.contains(QStringLiteral("--jobs"))) {
        bool ok = false;
        jobs = args.values.value(QStringLiteral("--jobs")).toInt(&ok);
        if (!ok || jobs < 1) return UsageError(io, QStringLiteral("--jobs には 1 以上の整数を指定してください。"));
    }
    QStringList ports;
    for (const QString& p : args.repeated.value(QStringLiteral("--port"))) ports << p.trimmed();
    if (ports.size() < 2) return RunWrite(args, io);
    return RunParallel(args, ports, jobs, io);
}
