/*
 * Turns a command line into the run of one command and its exit code. RunCli takes out --verbose,
 * finds the first word in the table of Commands(), lets ParseArgs sort the remaining words by what
 * that table entry accepts, loads the code tables if the entry asks for them, and calls the
 * entry's function. The commands write through the CliIo they are given and return their exit
 * code, which RunCli replaces with an error when the output could not be written. The stop signal
 * state is kept in file-level variables, because a signal handler receives no object; StopSignals
 * sets it up and takes it down.
 */
#include "app/Cli.h"

#include "app/CliCommon.h"

#include "app/ProgramDataOfRun.h"
#include "editor/ProcedureEditing.h"
#include "encoding/CodeTables.h"
#include "encoding/MessageCoding.h"
#include "encoding/ProcedureString.h"
#include "serial/PortAccess.h"
#include "serial/PortMap.h"
#include "serial/SystemLog.h"
#include "settings/DecodedLimits.h"
#include "settings/DeviceImage.h"
#include "settings/ProgramData.h"
#include "settings/ProgramDataCheck.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsRecord.h"
#include "util/StringList.h"
#include "util/Cp932.h"
#include "util/FsPath.h"
#include "util/ShownText.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <vector>

using namespace cli;

namespace {

// Declared ahead because the usage text is built from the table, while the table's initializer
// names functions defined further down.
const std::vector<CliCommand>& Commands();

// The list comes from the table, so a new entry appears here without further work. The parameter
// is named err, but RunCli passes its result stream, since help that was asked for is a result.
void PrintUsage(QTextStream& err) {
    err << QStringLiteral("使い方: kv500cli <コマンド> [引数...]") << '\n'
        << QStringLiteral("コマンド:") << '\n';
    for (const CliCommand& c : Commands()) {
        err << QStringLiteral("  ") << c.name << ' ' << c.synopsis << '\n'
            << QStringLiteral("      ") << c.summary << '\n';
    }
    err << QStringLiteral("  --help, COMMAND --help") << '\n' << QStringLiteral("      この説明を表示します。") << '\n'
        << QStringLiteral("  --verbose") << '\n'
        << QStringLiteral("      エラーの詳しい形 (番号、モジュール名、行番号) も表示します。") << '\n'
        << QStringLiteral("終了コード: 0 成功、1 エラー、2 使い方の誤り、3 符号化できない文字がある (encode)")
        << Qt::endl;
}

// The space after the name depends on the synopsis, so a command without arguments, such as ports,
// is shown without a trailing blank.
void PrintCommandUsage(QTextStream& out, const CliCommand& c) {
    out << QStringLiteral("使い方: kv500cli ") << c.name << (c.synopsis.isEmpty() ? QString() : QStringLiteral(" "))
        << c.synopsis << '\n' << QStringLiteral("  ") << c.summary << Qt::endl;
}

}  // namespace

// A path in a message shows a byte of its name that is not UTF-8 as \xNN, a control character
// (one of a value or a file name echoed) as <XX>.
int cli::UsageError(CliIo& io, const QString& text) {
    io.err << QStringLiteral("kv500cli: ") << ControlsShown(fspath::Display(text), true) << '\n'
           << QStringLiteral("使い方: kv500cli <コマンド> [引数...]（詳しくは kv500cli --help）") << Qt::endl;
    return kCliUsage;
}

// The whole text has to match: "a" gives DEVICE_TYPE_A, while "AD" and an empty text give nullopt.
// A caller that wants a different message for a missing option has to test for the empty text
// first, as RunDecode does.
std::optional<int16_t> cli::DeviceTypeFromText(const QString& text) {
    if (text.compare(QStringLiteral("A"), Qt::CaseInsensitive) == 0) return DEVICE_TYPE_A;
    if (text.compare(QStringLiteral("D"), Qt::CaseInsensitive) == 0) return DEVICE_TYPE_D;
    return std::nullopt;
}

namespace {

// Written by the signal handler and read by ordinary code, hence atomic. It counts instead of
// being a flag so that a second signal can be told from the first.
std::atomic<int> g_stopSignals{0};
// A signal handler may use an atomic only when it is lock-free: with a lock, the handler could
// wait for the very code it interrupted. The build stops on a platform where this does not hold.
static_assert(std::atomic<int>::is_always_lock_free);

// Points to the wake_ member of the living StopSignals object and does not own it. Null while no
// object lives, which the handler tests for.
std::atomic<const WakeUp*> g_stopWake{nullptr};

// Counts before it wakes: code whose wait is ended by the wake then finds Requested() already
// true. Only the atomics and Signal() are used here, because little else is allowed inside a
// signal handler.
extern "C" void OnStopSignal(int) {
    g_stopSignals.fetch_add(1);
    if (const WakeUp* w = g_stopWake.load()) w->Signal();  // ends a wait on the line at once
}

// The position in this array is also the index into g_oldActions, so both loops over it have to
// run the same way.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// One saved action per signal, filled by the constructor and handed back by the destructor. There
// is a single set, so only one StopSignals object may live at a time: a nested one would save
// OnStopSignal as the old action.
struct sigaction g_oldActions[std::size(kStopSignals)];

}  // namespace

// The count is reset and the wake pointer published before a handler is installed. The other way
// round, an early signal could be wiped out by the reset or find nothing to wake.
cli::StopSignals::StopSignals() {
    g_stopSignals.store(0);
    g_stopWake.store(&wake_);
    // The empty braces also zero sa_flags. SA_RESTART is therefore off, and a blocking system call
    // that can be interrupted returns with EINTR when a signal arrives instead of carrying on.
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &sa, &g_oldActions[i]);
}

// The reverse of the constructor: the old handlers return first, then the pointer is cleared. The
// member wake_ is destroyed only after this body, so the pointer is gone before its target.
cli::StopSignals::~StopSignals() {
    for (size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &g_oldActions[i], nullptr);
    g_stopWake.store(nullptr);
}

// The count is reset by the next constructor, not by the destructor, so the answer stays true
// after the object that saw the signal has ended.
bool cli::StopSignals::Requested() { return g_stopSignals.load() > 0; }
int cli::StopSignals::Count() { return g_stopSignals.load(); }

int cli::Error(CliIo& io, const QString& text) {
    io.err << QStringLiteral("kv500cli: ") << ControlsShown(fspath::Display(text), true) << Qt::endl;
    return kCliError;
}

namespace {

// Options may stand anywhere; "--" ends them (a text that begins with "-" follows it).
bool ParseArgs(const CliCommand& command, const QStringList& args, ParsedArgs& parsed, QString& problem) {
    // Set by the first "--". After it every argument is positional: in "encode -- -5" the text is
    // "-5", and a second "--" would be plain text too.
    bool optionsDone = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        // A lone "-" is an argument, not an option; set-port takes it as the request to drop an
        // assignment.
        if (optionsDone || !a.startsWith(QLatin1Char('-')) || a == QStringLiteral("-")) {
            parsed.positional << a;
        } else if (a == QStringLiteral("--")) {
            optionsDone = true;
        } else if (command.flags.contains(a)) {
            parsed.flags.insert(a);
        } else if (command.valueOptions.contains(a)) {
            // The next argument is the value whatever it looks like, even when it begins with "-".
            // Only the end of the list counts as a missing value.
            if (i + 1 >= args.size()) {
                problem = QStringLiteral("%1 の後に値が必要です。").arg(a);
                return false;
            }
            const QString value = args.at(++i);
            if (parsed.values.contains(a) && !command.repeatable.contains(a)) {
                problem = QStringLiteral("%1 は1回だけ指定できます。").arg(a);
                return false;
            }
            // A repeatable option overwrites its entry here, so values holds the last one and
            // repeated holds them all: "--port COM1 --port COM2" leaves COM2 in values and COM1,
            // COM2 in repeated.
            parsed.values.insert(a, value);
            if (command.repeatable.contains(a)) parsed.repeated[a] << value;
        } else {
            problem = QStringLiteral("%1 コマンドに %2 というオプションはありません。").arg(command.name, a);
            return false;
        }
    }
    // A negative count switches this test off; such a command has to check its positional
    // arguments itself. For the others, at(0) up to the count is valid once parsing has succeeded,
    // and the commands index without testing.
    if (command.positionals >= 0 && parsed.positional.size() != command.positionals) {
        problem = QStringLiteral("%1 コマンドの引数は %2 です。").arg(command.name, command.synopsis);
        return false;
    }
    return true;
}

// Pads with zeros to four digits: 32 becomes "0020" and 4096 becomes "1000". The width is a
// minimum, so a larger number is not cut.
QString Hex4(int value) { return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper(); }

// ---- commands ----

int RunImage(const ParsedArgs& args, CliIo& io) {
    const QString path = args.positional.at(0);
    if (args.values.contains(QStringLiteral("-o"))) {
        // Refuses the input file itself and DEFAULT.CFG as the target before anything is loaded.
        // --force does not lift this; it only matters later, when WriteFileSafely meets an
        // existing file.
        const QString problem = TargetProblem(args.values.value(QStringLiteral("-o")), {path, DefaultCfgPath()});
        if (!problem.isEmpty()) return Error(io, problem);
    }
    // As the main window starts: the defaults of the A type, then the file's own model.
    SettingsRecord record;
    // The reason is already on the error stream when this fails, so only the code is passed on.
    if (!LoadGivenSettings(path, DEVICE_TYPE_A, record, io)) return kCliError;

    // An image of settings with errors is not what the device should get.
    const QString problems = CheckText(record);
    // A warning only: the image is still built and the exit code is not affected. It goes to the
    // error stream so that the hexadecimal output stays free of other text.
    if (!problems.isEmpty()) io.err << QStringLiteral("kv500cli: 警告: ") << problems << Qt::endl;

    // The buffer is larger than or equal to what is used: the build reports where the content
    // ends, and only the bytes before that end are written or shown.
    QByteArray image(kImageBufferSize, '\0');
    const ImageBuild built = BuildDeviceImage(record, TheProgramData().Codec(), image);
    const int end = built.end;
    // An end of zero or below, or past kImageMaxLength, is refused even when the build reported no
    // error, because end is used below as a length.
    if (built.error || end <= 0 || end > kImageMaxLength) {
        // Logged and shown on the error stream, as the window would.
        if (built.error) ReportError(*built.error);
        return Error(io, QStringLiteral("本体メモリイメージを作れませんでした。"));
    }

    // -o: the image as the device holds it, for decode and the simulator's --memory.
    if (args.values.contains(QStringLiteral("-o"))) {
        QString problem;
        if (!WriteFileSafely(args.values.value(QStringLiteral("-o")), image.left(end),
                             args.flags.contains(QStringLiteral("--force")), &problem))
            return Error(io, problem);
        // With -o nothing is printed on the result stream; the file is the result.
        return kCliOk;
    }
    io.out << QStringLiteral("END ") << Hex4(end) << '\n';
    // Each row shows its offset and up to 32 bytes. An image of 70 bytes gives "END 0046" and rows
    // at 0000, 0020 and 0040, the last with 6 bytes.
    for (int line = 0; line < end; line += 32) {
        const int count = std::min(32, end - line);
        io.out << Hex4(line) << ' ' << image.mid(line, count).toHex().toUpper() << '\n';
    }
    io.out.flush();
    return kCliOk;
}

int RunDecode(const ParsedArgs& args, CliIo& io) {
    const QString input = args.positional.at(0);
    const QString type = args.values.value(QStringLiteral("--type"));
    const QString output = args.values.value(QStringLiteral("-o"));
    const bool force = args.flags.contains(QStringLiteral("--force"));
    // Both options are required, but the command table can only say which options are accepted, so
    // their presence is tested here. An empty value counts as missing.
    if (type.isEmpty()) return UsageError(io, QStringLiteral("--type A または --type D を指定してください。"));
    if (output.isEmpty()) return UsageError(io, QStringLiteral("-o で出力する設定ファイルを指定してください。"));
    const std::optional<int16_t> typeGiven = DeviceTypeFromText(type);
    if (!typeGiven) return UsageError(io, QStringLiteral("--type には A か D を指定してください。"));
    const int16_t deviceType = *typeGiven;
    // Tested before the input is read. Whether an existing output may be replaced is decided at
    // the end by SaveOutputSettings, which gets force.
    if (const QString problem = TargetProblem(output, {input, DefaultCfgPath()}); !problem.isEmpty()) return Error(io, problem);

    QByteArray image;
    // Anything that is no file, such as a folder, gets ENOENT in place of a read. The tests below
    // then separate three cases: nothing at that path, something that cannot be read, and a file
    // over the limit.
    const int readError = fspath::IsFile(input) ? fspath::ReadFile(input, kImageMaxLength, &image) : ENOENT;
    if (readError && !fspath::ExistsOrLink(input)) return Error(io, input + QStringLiteral(" が見つかりません。"));
    if (readError && readError != EFBIG) return Error(io, input + QStringLiteral(" を読めません。"));
    // The size in this message is written out by hand, so a change of kImageMaxLength has to be
    // carried over to it and to the summary of decode in the command table.
    if (readError == EFBIG)
        return Error(io, input + QStringLiteral(" は本体メモリイメージとして大きすぎます（最大 4096 バイト）。"));

    // Only the file's bytes are decoded: an item or field past its end is an error.
    if (LooksErased(image))
        return Error(io, input + QStringLiteral(" には設定がありません（消去された本体メモリのイメージです）。"));
    // The decoding starts from the defaults of the type given by --type; the type is not taken
    // from the image file.
    SettingsRecord record = DefaultSetting(deviceType);
    // A fault leaves before the save, so a partly decoded record does not reach the output file.
    // The plain sentence is printed before the fault is logged, which puts the detail of --verbose
    // after it.
    if (const std::optional<Failure> fault = DecodeDeviceImage(image, TheProgramData().Codec(), record)) {
        // The damage goes to the log (and with --verbose to the error stream).
        const int rc = Error(io, input + QStringLiteral(" の本体メモリイメージは壊れているため、設定ファイルにできませんでした。"));
        LogError(*fault);
        return rc;
    }
    // Has to come before the save, since it works on the record that is saved. A note is only a
    // warning; the exit code is that of the save.
    const QString limitsNote = DecodedLimitsNote(FitLimitsToDecodedTexts(record, TheProgramData()));
    if (!limitsNote.isEmpty()) io.err << QStringLiteral("kv500cli: 警告: ") << limitsNote << Qt::endl;

    return SaveOutputSettings(io, output, record, force);
}

int RunEncode(const ParsedArgs& args, CliIo& io) {
    const QString text = args.positional.at(0);
    const bool free = args.flags.contains(QStringLiteral("--free"));
    const bool ext = args.flags.contains(QStringLiteral("--ext"));
    const bool kuten = args.flags.contains(QStringLiteral("--kuten"));
    const MessageCodec codec = TheProgramData().Codec();
    // The result is printed even when a character has no coding. A script therefore has to look at
    // the exit code, 3 in that case, and not only at the text.
    io.out << codec.EncodeMessage(text, free, ext, kuten) << Qt::endl;
    // The test needs the same three options and the same codec as the encoding above, otherwise
    // the message and the exit code would speak of a different conversion.
    if (!codec.CanEncodeMessage(text, free, ext, kuten)) {
        io.err << QStringLiteral("kv500cli: ") << UnencodableProblem(text, free, ext, kuten, codec) << Qt::endl;
        return kCliUnencodable;
    }
    return kCliOk;
}

int RunDecodeMessage(const ParsedArgs& args, CliIo& io) {
    io.out << TheProgramData().Codec().DecodeMessage(args.positional.at(0)) << Qt::endl;
    return kCliOk;
}

int RunProcedure(const ParsedArgs& args, CliIo& io) {
    if (args.flags.contains(QStringLiteral("--explain"))) {
        // In words, as the procedure editors explain it.
        for (const QString& line : ExplanationLines(args.positional.at(0))) io.out << line << '\n';
        io.out.flush();
        return kCliOk;
    }
    StringList items;
    ParseProcedure(items, args.positional.at(0));
    for (int32_t i = 0; i < items.Count(); ++i) io.out << *items.Strings(i) << '\n';
    io.out.flush();
    return kCliOk;
}

QString SourceText(PortSource source) {
    // Has no default label, so a compiler that checks switches over enumerations can point out a
    // new source. None leaves the switch and shares the text after it.
    switch (source) {
    case PortSource::Preferences: return QStringLiteral("環境設定ファイル");
    case PortSource::Automatic: return QStringLiteral("自動割当");
    case PortSource::None: break;
    }
    return QStringLiteral("なし");
}

// Whether this user can open the device now.
QString AccessText(const QString& path) {
    // Tells the state at the moment of the call; another program may take or release the device
    // right afterwards.
    const PortAccessCheck check = CheckPortAccess(path);
    switch (check.access) {
    case PortAccess::Usable: return QStringLiteral("使用できます");
    case PortAccess::Missing: return QStringLiteral("装置がありません");
    case PortAccess::Busy: return QStringLiteral("他のプログラムが使用中です");
    case PortAccess::NoPermission:
        if (check.group.isEmpty()) return QStringLiteral("このユーザーには権限がありません");
        // arg() replaces both %1 places: for the group dialout the text names the group and ends
        // in "sudo adduser $USER dialout". $USER stays as it is for the user's shell to fill in.
        return QStringLiteral("このユーザーには権限がありません（グループ %1: sudo adduser $USER %1）").arg(check.group);
    case PortAccess::Failed: break;
    }
    return QStringLiteral("開けません");
}

int RunPorts(const ParsedArgs&, CliIo& io) {
    // Taken once and used for both lists, so the COM numbers shown beside the devices agree with
    // the assignments listed above them.
    const std::vector<PortMapEntry> map = ListPortMap();
    for (const PortMapEntry& e : map) {
        io.out << QStringLiteral("COM") << e.number << ' '
               << (e.path.isEmpty() ? QStringLiteral("-") : e.path) << QStringLiteral(" (") << SourceText(e.source)
               << QStringLiteral(")");
        // A number without a path shows "-" and gets no access text, as there is no device to
        // test.
        if (!e.path.isEmpty()) io.out << ' ' << AccessText(e.path);
        io.out << '\n';
    }
    // Every serial device there is, under each of its names, with the COM it is (one of its
    // names mapped) or none.
    const std::vector<SerialDevice> devices = ListSerialDevices();
    io.out << '\n' << QStringLiteral("シリアル装置:") << '\n';
    if (devices.empty()) io.out << QStringLiteral("  (見つかりません)") << '\n';
    for (const SerialDevice& d : devices) {
        QStringList coms;
        // One device can have several numbers, for example through two of its names; they are
        // joined as "COM1,COM3".
        for (const int n : ComNumbersOf(d, map)) coms << QStringLiteral("COM") + QString::number(n);
        // A device marked as not present is reported as missing directly, without trying to open
        // it.
        io.out << d.node << ' ' << (coms.isEmpty() ? QStringLiteral("(COM の割り当てなし)") : coms.join(QLatin1Char(',')))
               << ' ' << (d.present ? AccessText(d.node) : QStringLiteral("装置がありません"));
        if (const QString info = SerialDeviceInfo(d); !info.isEmpty()) io.out << ' ' << info;
        if (d.console) io.out << QStringLiteral(" (システムのコンソール: 自動では割り当てません)");
        io.out << '\n';
        for (const QString& link : d.links) io.out << QStringLiteral("  ") << link << '\n';
    }
    io.out.flush();
    return kCliOk;
}

// "COM3" -> 3; -1 for anything but COM0 ... COM9.
int ComNumberOf(const QString& name) {
    // Takes exactly one digit in either case of letters: "com3" gives 3, while "COM10" and
    // "/dev/ttyUSB0" give -1. Being static, the pattern is set up once.
    static const QRegularExpression pattern(QStringLiteral("^COM([0-9])$"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = pattern.match(name);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

int RunSetPort(const ParsedArgs& args, CliIo& io) {
    const int number = ComNumberOf(args.positional.at(0));
    if (number < 0) return UsageError(io, QStringLiteral("ポートは COM0 ～ COM9 で指定してください。"));
    // "-" becomes the empty path, which removes the assignment. It passes the two text checks
    // below unchanged and skips the device check, so removing needs no --force.
    const QString path = args.positional.at(1) == QStringLiteral("-") ? QString() : args.positional.at(1);
    // This check and the CP932 check after it concern what the preferences file can hold, so
    // --force does not lift them.
    if (path.contains(QLatin1Char('\r')) || path.contains(QLatin1Char('\n')))
        return Error(io, QStringLiteral("装置のパスに改行 (CR/LF) を含めることはできません。"));
    // The preferences file is CP932: a path it cannot carry would come back as another one.
    if (cp932::Decode(cp932::Encode(path)) != path)
        return Error(io, QStringLiteral("装置のパス %1 には環境設定ファイル (kv500.CFG、CP932) に書けない文字があるため、割り当てられません。")
                             .arg(path));
    // --force skips only the test that the path is a serial device now, which allows assigning an
    // adapter that is not plugged in yet.
    if (!path.isEmpty() && !args.flags.contains(QStringLiteral("--force"))) {
        const QString problem = PortPathProblem(path);
        if (!problem.isEmpty()) return Error(io, problem + QStringLiteral("それでも割り当てるには --force を指定してください。"));
    }
    if (!SetComPortPath(number, path)) {
        const QString pref = PrefFilePath();
        // Looks at the entry itself and not at what a link points to, so a symbolic link is
        // reported as no regular file. In other cases SaveProblem finds the reason, with false
        // because no backup copy is part of this save.
        const std::optional<struct stat> st = fspath::LinkStat(pref);
        const QString why = st && !S_ISREG(st->st_mode)
                                ? QStringLiteral("%1 は通常のファイルではありません（シンボリックリンク、パイプなど）。").arg(pref)
                                : SaveProblem(pref, false);
        return Error(io, QStringLiteral("ポートの割り当てを保存できませんでした。") + why);
    }
    return kCliOk;
}

const std::vector<CliCommand>& Commands() {
    // Each entry follows the field order of CliCommand: name, synopsis, summary, flags, value
    // options, number of arguments, need for code tables, function, repeatable options. ParseArgs
    // rejects an option that is not listed, and a repeatable one has to stand in both lists, as
    // --port of write does. The synopsis is only shown, not parsed: --parallel-child is accepted
    // though the synopsis leaves it out. Being static, the table lets callers keep pointers to its
    // entries.
    static const std::vector<CliCommand> commands = {
        {QStringLiteral("new"), QStringLiteral("--type A|D -o FILE.INI [--force]"),
         QStringLiteral("既定値の設定ファイルを作ります。既存のファイルは --force のときだけ上書きします。"),
         {QStringLiteral("--force")}, {QStringLiteral("--type"), QStringLiteral("-o")}, 0, false, RunNew},
        {QStringLiteral("image"), QStringLiteral("FILE.INI [-o IMAGE.BIN [--force]]"),
         QStringLiteral("設定ファイルから本体メモリイメージを作り、終端オフセットと内容を16進で表示します。"
                        "-o のときはイメージをバイナリでファイルに書き出します。"),
         {QStringLiteral("--force")}, {QStringLiteral("-o")}, 1, true, RunImage},
        {QStringLiteral("check"), QStringLiteral("FILE.INI"),
         QStringLiteral("転送前の設定チェックを行い、誤りと警告を表示します（誤りがあれば終了コード 1、警告だけなら 0）。"), {}, {}, 1, true,
         RunCheck},
        {QStringLiteral("decode"), QStringLiteral("IMAGE.BIN --type A|D -o FILE.INI [--force]"),
         QStringLiteral("本体メモリイメージ（最大 4096 バイト）を設定ファイルに変換します。"
                        "既存のファイルは --force のときだけ上書きします。"),
         {QStringLiteral("--force")}, {QStringLiteral("--type"), QStringLiteral("-o")}, 1, true, RunDecode},
        {QStringLiteral("encode"), QStringLiteral("[--free] [--ext] [--kuten] TEXT"),
         QStringLiteral("メッセージをダイヤル文字列に変換します（使えるコードを指定）。"),
         {QStringLiteral("--free"), QStringLiteral("--ext"), QStringLiteral("--kuten")}, {}, 1, true, RunEncode},
        {QStringLiteral("decode-message"), QStringLiteral("DIGITS"),
         QStringLiteral("ダイヤル文字列をメッセージに戻します。"), {}, {}, 1, true, RunDecodeMessage},
        {QStringLiteral("procedure"), QStringLiteral("[--explain] TEXT"),
         QStringLiteral("手順文字列の説明項目を1行に1つ表示します。--explain で各項目を言葉で説明します。"),
         {QStringLiteral("--explain")}, {}, 1, false, RunProcedure},
        {QStringLiteral("ports"), QString(),
         QStringLiteral("COM1 ～ COM9 に割り当てられている装置と、その割り当て元 (環境設定ファイル kv500.CFG か自動割当)、"
                        "このユーザーが使えるかどうかを表示します。"), {}, {}, 0, false,
         RunPorts},
        {QStringLiteral("set-port"), QStringLiteral("COMn PATH|- [--force]"),
         QStringLiteral("COMn に装置 (例 /dev/ttyUSB0) を割り当て、環境設定ファイル (kv500.CFG) に保存します。"
                        "- で割り当てを消し、自動割当に戻します。"
                        "存在しないパスや端末でないパスは --force のときだけ受け付けます。"),
         {QStringLiteral("--force")}, {}, 2, false, RunSetPort},
        {QStringLiteral("--version"), QString(), QStringLiteral("バージョンを表示します。"), {}, {}, 0, false, RunVersion},
        {QStringLiteral("monitor"), QStringLiteral("[--port COMn|PATH] [--calls] [--once]"),
         QStringLiteral("回線イベントを監視し、受信した行を説明付きで表示して SYSTEM.LOG に追記します。"
                        "--port がなければ COM1 ～ COM9 のうち最初にデータが届いたポートを使います。"
                        "--calls で通話が終わるたびに「通話」と開始、時間 (秒)、呼出音の回数、話中音、受信した数字、終了をタブ区切りで1行表示します。"
                        "装置が外されると接続されるのを待ち、同じパスが開けるようになると監視を続けます "
                        "(--once のときは終了コード 1 で終わります)。"
                        "受信した行 (時刻付き) と通話は監視の記録として記録簿に残ります。Ctrl+C で終了します。"),
         {QStringLiteral("--calls"), QStringLiteral("--once")}, {QStringLiteral("--port")}, 0, false, RunMonitor},
        {QStringLiteral("calls"), QStringLiteral("LOG [-o CALLS.svg [--force]]"),
         QStringLiteral("監視の記録 (SYSTEM.LOG の行、または時刻付きの行) から通話を見つけ、1通話1行で開始、時間 (秒)、呼出音の回数、"
                        "話中音、受信した数字、終了をタブ区切りで表示します。-o で通話のタイムラインを SVG に描きます。"
                        "既存のファイルは --force のときだけ上書きします。"),
         {QStringLiteral("--force")}, {QStringLiteral("-o")}, 1, false, RunCalls},
        {QStringLiteral("write"), QStringLiteral("FILE.INI [--port COMn|PATH ...] [--jobs N] [--ignore-errors] [--strict] [--reply-timeout SECONDS] [--trace]"),
         QStringLiteral("設定ファイルを検査してから本体に転送します。誤りがあれば転送しません (--ignore-errors で転送します)。"
                        "警告は表示して転送を続けます (--strict のときは転送しません)。"
                        "--port がなければ環境設定ファイル (kv500.CFG) のポート (または自動検出) を使います。"
                        "--port を複数指定すると各本体に同時に転送し (--jobs N で同時に N 台まで)、最後にポートごとの結果を表示します。"
                        "本体が --reply-timeout 秒 (既定 30) 応答しないと失敗で終わります。"
                        "--trace で通信の記録を標準エラー出力にも表示します。Ctrl+C で中断します (終了コード 130)。"),
         {QStringLiteral("--ignore-errors"), QStringLiteral("--strict"), QStringLiteral("--parallel-child"), QStringLiteral("--trace")},
         {QStringLiteral("--port"), QStringLiteral("--jobs"), QStringLiteral("--reply-timeout")}, 1, true, RunWriteCommand,
         {QStringLiteral("--port")}},
        {QStringLiteral("read"), QStringLiteral("--type A|D [--port COMn|PATH] -o FILE.INI [--force] [--reply-timeout SECONDS] [--trace]"),
         QStringLiteral("本体から設定内容を読み込み、設定ファイルに保存します。既存のファイルは --force のときだけ上書きします。"
                        "本体が --reply-timeout 秒 (既定 30) 応答しないと失敗で終わります。"
                        "--trace で通信の記録を標準エラー出力にも表示します。"),
         {QStringLiteral("--force"), QStringLiteral("--trace")},
         {QStringLiteral("--type"), QStringLiteral("--port"), QStringLiteral("-o"), QStringLiteral("--reply-timeout")}, 0, true,
         RunRead},
        {QStringLiteral("compare"), QStringLiteral("FILE.INI [--port COMn|PATH] [--reply-timeout SECONDS] [--header] [--trace]"),
         QStringLiteral("本体から設定内容を読み込み (read と同じ手順)、設定ファイルと本体に書き込まれる内容で比べ、違う項目だけを標準出力に1行に1つ "
                        "(項目、ファイルの値、本体の値をタブ区切り) 表示します。--header で見出し行を付けます。違いの数は標準エラー出力に出します。"
                        "終了コードは 0 一致、1 相違、2 比べられない (ファイルが開けない、本体を読み込めない)。Ctrl+C で中断します (終了コード 130)。"),
         {QStringLiteral("--header"), QStringLiteral("--trace")}, {QStringLiteral("--port"), QStringLiteral("--reply-timeout")}, 1, true,
         RunCompare},
        {QStringLiteral("diff"), QStringLiteral("A.INI B.INI [--all] [--type A|D]"),
         QStringLiteral("2つの設定ファイルを本体に書き込まれる内容で比べ、違う項目を1行に1つ (項目、A の値、B の値をタブ区切り) "
                        "表示します。--all で本体に送られない項目も比べます。終了コードは 0 一致、1 相違、2 比べられない。"),
         {QStringLiteral("--all")}, {QStringLiteral("--type")}, 2, true, RunDiff},
        {QStringLiteral("sheet"), QStringLiteral("FILE.INI -o SHEET.pdf [--force] [--type A|D]"),
         QStringLiteral("設定ファイルの設定シート (A4、設置記録用) を PDF で作ります。既存のファイルは --force のときだけ上書きします。"),
         {QStringLiteral("--force")}, {QStringLiteral("-o"), QStringLiteral("--type")}, 1, true, RunSheet},
        {QStringLiteral("history"),
         QStringLiteral("[--file PATH] [--code TEXT] [--port P] [--kind write|read|compare|monitor] [--since DATE] [--csv|--json] | show ID [-o FILE.INI [--force]] | diff ID1 ID2"),
         QStringLiteral("記録簿の転送と監視の記録を新しい順に表示します。show は1件の記録を表示し、-o でその本体イメージを設定ファイルとして保存します。"
                        "監視の記録の show は受信した行を時刻 (ミリ秒まで) 付きで、calls が読む形で表示します。"
                        "diff は2件の記録の設定を diff と同じ形で比べます (終了コードも同じ)。"),
         {QStringLiteral("--csv"), QStringLiteral("--json"), QStringLiteral("--force")},
         {QStringLiteral("--file"), QStringLiteral("--code"), QStringLiteral("--port"), QStringLiteral("--kind"), QStringLiteral("--since"),
          QStringLiteral("-o")},
         -1, true, RunHistory},
        {QStringLiteral("sites"), QStringLiteral("DIR... [--number DIGITS] [--code TEXT] [--csv]"),
         QStringLiteral("フォルダーの下の設定ファイルをすべて読み、ファイルごとに機種、識別コード、通報先、チェック結果、"
                        "記録簿にある最後の書き込みとポートを表示します。--number でその番号に通報するもの、--code でその識別コードのものだけにします。"),
         {QStringLiteral("--csv")}, {QStringLiteral("--number"), QStringLiteral("--code")}, -1, true, RunSites},
        {QStringLiteral("set"), QStringLiteral("FILE... FIELD=VALUE... [--dry-run]"),
         QStringLiteral("設定ファイルの項目を変えて保存します (バックアップ付き)。項目は設定ファイルのキー (電話番号2) か比較の項目名 "
                        "(通報先２ 電話番号) で、値は設定ファイルの形で指定します。ファイルごとに変わる項目を表示し、--dry-run では何も変えません。"),
         {QStringLiteral("--dry-run")}, {}, -1, true, RunSet},
    };
    return commands;
}

}  // namespace

int RunCli(const QStringList& argsGiven, QTextStream& out, QTextStream& err) {
    CliIo io{out, err};

    // --verbose may stand anywhere before "--": reported errors show their full logged form too.
    QStringList args;
    bool verbose = false;
    // The marker "--" is copied along with what follows, because ParseArgs needs it too.
    // "--verbose encode -- --verbose" turns the long form on and still encodes the text
    // "--verbose".
    for (qsizetype i = 0; i < argsGiven.size(); ++i) {
        if (argsGiven.at(i) == QStringLiteral("--")) {
            args << argsGiven.mid(i);
            break;
        }
        if (argsGiven.at(i) == QStringLiteral("--verbose")) verbose = true;
        else args << argsGiven.at(i);
    }
    // A local object, so it covers everything up to the return, including errors while the code
    // tables load. It has to follow the loop above, which finds out whether --verbose was given.
    ScopedErrorDisplay errorDisplay(io, verbose);
    ClearFailuresTold();

    if (args.isEmpty()) return UsageError(io, QStringLiteral("コマンドを指定してください。"));
    // Tested before the table is searched. Help goes to the result stream with exit code 0,
    // whereas a missing or unknown command is a usage error on the error stream with exit code 2.
    if (args.first() == QStringLiteral("--help") || args.first() == QStringLiteral("-h") ||
        args.first() == QStringLiteral("help")) {
        PrintUsage(out);
        return kCliOk;
    }
    const CliCommand* command = nullptr;
    // The loop does not stop at a match, so of two entries with the same name the later one would
    // run; names in the table have to be unique.
    for (const CliCommand& c : Commands())
        if (c.name == args.first()) command = &c;
    if (!command) return UsageError(io, QStringLiteral("%1 というコマンドはありません。").arg(args.first()));

    const QStringList rest = args.mid(1);
    // Searched before ParseArgs, so that "image --help" works without the file argument the
    // command otherwise needs. After "--" the word is plain text, as in "encode -- --help".
    for (const QString& a : rest) {
        if (a == QStringLiteral("--")) break;
        if (a == QStringLiteral("--help") || a == QStringLiteral("-h")) {
            PrintCommandUsage(out, *command);
            return kCliOk;
        }
    }
    ParsedArgs parsed;
    QString problem;
    if (!ParseArgs(*command, rest, parsed, problem)) return UsageError(io, problem);
    // Put back after parsing, for commands that look at it: no table entry lists this flag, so
    // ParseArgs would have rejected it.
    if (verbose) parsed.flags.insert(QStringLiteral("--verbose"));

    // Has to be done before the command runs, since commands such as RunImage and RunEncode call
    // TheProgramData() without a test of their own. An entry for such a command needs
    // needsCodeTables set; the others run even without DEFAULT.CFG.
    if (command->needsCodeTables) {
        if (!QFileInfo(DefaultCfgPath()).isFile())
            return Error(io, DataFileProblem(DefaultCfgPath()));
        ProgramDataLoad data = LoadCheckedProgramData(ProgramDataNeed::CodeTables);
        if (!data.problem.isEmpty()) return Error(io, data.problem);
        // Reached only when loading reported no problem. The data is moved, so the local copy is
        // not to be used afterwards.
        SetProgramData(std::move(data.data));
    }
    const int rc = command->run(parsed, io);
    // The stream buffers, so a write error may show up only at this flush; the status is tested
    // after it. An error replaces whatever code the command returned, even 0.
    out.flush();
    if (out.status() != QTextStream::Ok) {
        // A full disk or a closed pipe: the result is incomplete, whatever the command said.
        Error(io, QStringLiteral("結果を出力できませんでした（書き込みエラー）。"));
        return kCliError;
    }
    err.flush();
    return rc;
}
