#include "app/Cli.h"

#include "app/CliCommon.h"

#include "encoding/CodeTables.h"
#include "encoding/MessageCoding.h"
#include "encoding/ProcedureString.h"
#include "platform/ConsoleUi.h"
#include "platform/PortMap.h"
#include "settings/DecodedLimits.h"
#include "settings/DeviceImage.h"
#include "settings/ProgramData.h"
#include "settings/ProgramDataCheck.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsFileProbe.h"
#include "settings/SettingsRecord.h"
#include "util/CStringList.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <vector>

using namespace cli;

namespace {

const std::vector<CliCommand>& Commands();

void PrintUsage(QTextStream& err) {
    err << QStringLiteral("使い方: kv500cli <コマンド> [引数...]") << '\n'
        << QStringLiteral("コマンド:") << '\n';
    for (const CliCommand& c : Commands()) {
        err << QStringLiteral("  ") << c.name << ' ' << c.synopsis << '\n'
            << QStringLiteral("      ") << c.summary << '\n';
    }
    err << QStringLiteral("  --help") << '\n' << QStringLiteral("      この説明を表示します。") << '\n'
        << QStringLiteral("終了コード: 0 成功、1 エラー、2 使い方の誤り、3 符号化できない文字がある (encode)")
        << Qt::endl;
}

}  // namespace

int cli::UsageError(CliIo& io, const QString& text) {
    io.err << QStringLiteral("kv500cli: ") << text << '\n';
    PrintUsage(io.err);
    return kCliUsage;
}

int cli::Error(CliIo& io, const QString& text) {
    io.err << QStringLiteral("kv500cli: ") << text << Qt::endl;
    return kCliError;
}

namespace {

// Options may stand anywhere; "--" ends them (a text that begins with "-" follows it).
bool ParseArgs(const CliCommand& command, const QStringList& args, ParsedArgs& parsed, QString& problem) {
    bool optionsDone = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (optionsDone || !a.startsWith(QLatin1Char('-')) || a == QStringLiteral("-")) {
            parsed.positional << a;
        } else if (a == QStringLiteral("--")) {
            optionsDone = true;
        } else if (command.flags.contains(a)) {
            parsed.flags.insert(a);
        } else if (command.valueOptions.contains(a)) {
            if (i + 1 >= args.size()) {
                problem = QStringLiteral("%1 の後に値が必要です。").arg(a);
                return false;
            }
            parsed.values.insert(a, args.at(++i));
        } else {
            problem = QStringLiteral("%1 コマンドに %2 というオプションはありません。").arg(command.name, a);
            return false;
        }
    }
    if (parsed.positional.size() != command.positionals) {
        problem = QStringLiteral("%1 コマンドの引数は %2 です。").arg(command.name, command.synopsis);
        return false;
    }
    return true;
}

QString Hex4(int value) { return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper(); }

// ---- commands ----

int RunImage(const ParsedArgs& args, CliIo& io) {
    const QString path = args.positional.at(0);
    // As the main window starts: A type and the defaults, then the file's own model.
    G_DeviceType = DEVICE_TYPE_A;
    SetDefaultSetting(G_Setting);
    if (LoadSettingFile(path) != 0) return Error(io, path + QStringLiteral("は開けませんでした"));
    G_DeviceType = G_Setting.Model;
    if (!HasSettingsSection(path)) io.err << QStringLiteral("kv500cli: 警告: ") << NoSettingsSectionWarning(path) << Qt::endl;

    QByteArray image(kImageBufferSize, '\0');
    const int end = MakeOutsideEEPROMData(image);
    if (end <= 0 || end > kImageMaxLength)
        return Error(io, QStringLiteral("本体メモリイメージを作れませんでした。"));

    io.out << QStringLiteral("END ") << Hex4(end) << '\n';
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
    QString output = args.values.value(QStringLiteral("-o"));
    const bool force = args.flags.contains(QStringLiteral("--force"));
    if (type.isEmpty()) return UsageError(io, QStringLiteral("--type A または --type D を指定してください。"));
    if (output.isEmpty()) return UsageError(io, QStringLiteral("-o で出力する設定ファイルを指定してください。"));
    int16_t deviceType = 0;
    if (type.compare(QStringLiteral("A"), Qt::CaseInsensitive) == 0) deviceType = DEVICE_TYPE_A;
    else if (type.compare(QStringLiteral("D"), Qt::CaseInsensitive) == 0) deviceType = DEVICE_TYPE_D;
    else return UsageError(io, QStringLiteral("--type には A か D を指定してください。"));

    QFile file(input);
    if (!QFileInfo(input).isFile() || !file.open(QIODevice::ReadOnly))
        return Error(io, input + QStringLiteral(" を読めません。"));
    const QByteArray image = file.read(kImageMaxLength + 1);
    if (image.size() > kImageMaxLength)
        return Error(io, input + QStringLiteral(" は本体メモリイメージとして大きすぎます（最大 4096 バイト）。"));

    // Only the file's bytes are decoded: an item or field past its end is an error.
    G_DeviceType = deviceType;
    SetDefaultSetting(G_Setting);
    if (ReadOutsideEEPROMData(image) != 0)
        return Error(io, input + QStringLiteral(" の本体メモリイメージを解読できませんでした。"));
    const QString limitsNote = DecodedLimitsNote(FitLimitsToDecodedTexts(G_Setting));
    if (!limitsNote.isEmpty()) io.err << QStringLiteral("kv500cli: 警告: ") << limitsNote << Qt::endl;

    // Without --force an existing file gets the save's question, answered No.
    const QString target = output;
    if (SaveSettingFile(output, force) != 0) {
        if (output.isEmpty())
            return Error(io, QStringLiteral("%1 は既に存在します。上書きするには --force を指定してください。").arg(target));
        return Error(io, target + QStringLiteral(" に保存できませんでした。"));
    }
    return kCliOk;
}

int RunEncode(const ParsedArgs& args, CliIo& io) {
    const QString text = args.positional.at(0);
    const bool free = args.flags.contains(QStringLiteral("--free"));
    const bool ext = args.flags.contains(QStringLiteral("--ext"));
    const bool kuten = args.flags.contains(QStringLiteral("--kuten"));
    io.out << EncodeMessage(text, free, ext, kuten) << Qt::endl;
    if (!CanEncodeMessage(text, free, ext, kuten)) {
        io.err << QStringLiteral("kv500cli: 符号化できない文字があります（その文字は省かれました）。") << Qt::endl;
        return kCliUnencodable;
    }
    return kCliOk;
}

int RunDecodeMessage(const ParsedArgs& args, CliIo& io) {
    io.out << DecodeMessage(args.positional.at(0)) << Qt::endl;
    return kCliOk;
}

int RunProcedure(const ParsedArgs& args, CliIo& io) {
    CStringList items;
    ParseProcedure(items, args.positional.at(0));
    for (int32_t i = 0; i < items.Count(); ++i) io.out << items.Strings(i) << '\n';
    io.out.flush();
    return kCliOk;
}

QString SourceText(PortSource source) {
    switch (source) {
    case PortSource::Preferences: return QStringLiteral("設定ファイル");
    case PortSource::Automatic: return QStringLiteral("自動割当");
    case PortSource::None: break;
    }
    return QStringLiteral("なし");
}

int RunPorts(const ParsedArgs&, CliIo& io) {
    for (const PortMapEntry& e : ListPortMap()) {
        io.out << QStringLiteral("COM") << e.number << ' '
               << (e.path.isEmpty() ? QStringLiteral("-") : e.path) << QStringLiteral(" (") << SourceText(e.source)
               << QStringLiteral(")") << '\n';
    }
    io.out.flush();
    return kCliOk;
}

// "COM3" -> 3; -1 for anything but COM0 ... COM9.
int ComNumberOf(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^COM([0-9])$"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = pattern.match(name);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

int RunSetPort(const ParsedArgs& args, CliIo& io) {
    const int number = ComNumberOf(args.positional.at(0));
    if (number < 0) return UsageError(io, QStringLiteral("ポートは COM0 ～ COM9 で指定してください。"));
    const QString path = args.positional.at(1) == QStringLiteral("-") ? QString() : args.positional.at(1);
    if (path.contains(QLatin1Char('\r')) || path.contains(QLatin1Char('\n')))
        return Error(io, QStringLiteral("装置のパスに改行 (CR/LF) を含めることはできません。"));
    if (!SetComPortPath(number, path))
        return Error(io, QStringLiteral("ポートの割り当てを保存できませんでした。"));
    return kCliOk;
}

const std::vector<CliCommand>& Commands() {
    static const std::vector<CliCommand> commands = {
        {QStringLiteral("image"), QStringLiteral("FILE.INI"),
         QStringLiteral("設定ファイルから本体メモリイメージを作り、終端オフセットと内容を16進で表示します。"),
         {}, {}, 1, true, RunImage},
        {QStringLiteral("decode"), QStringLiteral("IMAGE.BIN --type A|D -o FILE.INI [--force]"),
         QStringLiteral("本体メモリイメージ（最大 4096 バイト）を設定ファイルに変換します。"
                        "既存のファイルは --force のときだけ上書きします。"),
         {QStringLiteral("--force")}, {QStringLiteral("--type"), QStringLiteral("-o")}, 1, true, RunDecode},
        {QStringLiteral("encode"), QStringLiteral("[--free] [--ext] [--kuten] TEXT"),
         QStringLiteral("メッセージをダイヤル文字列に変換します（使えるコードを指定）。"),
         {QStringLiteral("--free"), QStringLiteral("--ext"), QStringLiteral("--kuten")}, {}, 1, true, RunEncode},
        {QStringLiteral("decode-message"), QStringLiteral("DIGITS"),
         QStringLiteral("ダイヤル文字列をメッセージに戻します。"), {}, {}, 1, true, RunDecodeMessage},
        {QStringLiteral("procedure"), QStringLiteral("TEXT"),
         QStringLiteral("手順文字列の説明項目を1行に1つ表示します。"), {}, {}, 1, false, RunProcedure},
        {QStringLiteral("ports"), QString(),
         QStringLiteral("COM1 ～ COM9 に割り当てられている装置と、その割り当て元を表示します。"), {}, {}, 0, false,
         RunPorts},
        {QStringLiteral("set-port"), QStringLiteral("COMn PATH|-"),
         QStringLiteral("COMn に装置 (例 /dev/ttyUSB0) を割り当てます。- で割り当てを消し、自動割当に戻します。"), {}, {}, 2,
         false, RunSetPort},
    };
    return commands;
}

}  // namespace

int RunCli(const QStringList& args, QTextStream& out, QTextStream& err) {
    CliUi ui(err);
    ScopedUi scopedUi(ui);
    CliIo io{out, err};

    if (args.isEmpty() || args.first() == QStringLiteral("--help") || args.first() == QStringLiteral("-h") ||
        args.first() == QStringLiteral("help")) {
        PrintUsage(err);
        return kCliUsage;
    }
    const CliCommand* command = nullptr;
    for (const CliCommand& c : Commands())
        if (c.name == args.first()) command = &c;
    if (!command) return UsageError(io, QStringLiteral("%1 というコマンドはありません。").arg(args.first()));

    const QStringList rest = args.mid(1);
    for (const QString& a : rest) {
        if (a == QStringLiteral("--")) break;
        if (a == QStringLiteral("--help") || a == QStringLiteral("-h")) {
            PrintUsage(err);
            return kCliUsage;
        }
    }
    ParsedArgs parsed;
    QString problem;
    if (!ParseArgs(*command, rest, parsed, problem)) return UsageError(io, problem);

    if (command->needsCodeTables) {
        const QString problem = ProgramDataProblem(ProgramDataNeed::CodeTables);
        if (!problem.isEmpty()) return Error(io, problem);
        LoadCodeTables();
    }
    const int rc = command->run(parsed, io);
    out.flush();
    if (out.status() != QTextStream::Ok) {
        // A full disk or a closed pipe: the result is incomplete, whatever the command said.
        Error(io, QStringLiteral("結果を出力できませんでした（書き込みエラー）。"));
        return kCliError;
    }
    err.flush();
    return rc;
}
