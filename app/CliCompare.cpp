// kv500cli diff and sheet: two settings files compared as the device would hold them, and the
// settings sheet of a file as PDF.
#include "app/CliCommon.h"

#include "app/ProgramDataOfRun.h"
#include "settings/ProgramData.h"
#include "editor/SettingsCompare.h"
#include "editor/SettingsSheet.h"
#include "platform/AppPaths.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsRecord.h"
#include "util/FsPath.h"

#include <QDate>

namespace {

SheetPdfMaker g_sheetPdfMaker = nullptr;

// --type: the type of a file that does not name its own; A when not given.
std::optional<int16_t> TypeOption(const cli::ParsedArgs& args) {
    if (!args.values.contains(QStringLiteral("--type"))) return DEVICE_TYPE_A;
    return cli::DeviceTypeFromText(args.values.value(QStringLiteral("--type")));
}

}  // namespace

void SetSheetPdfMaker(SheetPdfMaker maker) { g_sheetPdfMaker = maker; }

namespace cli {

// As cmp and diff: 0 equal, 1 different, 2 wrong usage or a file that cannot be compared.
int RunDiff(const ParsedArgs& args, CliIo& io) {
    const std::optional<int16_t> type = TypeOption(args);
    if (!type) return UsageError(io, QStringLiteral("--type には A か D を指定してください。"));
    SettingsRecord a, b;
    if (!LoadGivenSettings(args.positional.at(0), *type, a, io) || !LoadGivenSettings(args.positional.at(1), *type, b, io))
        return kCliUsage;
    // Mail centres and answering services are named from the lists of each file's type.
    const bool all = args.flags.contains(QStringLiteral("--all"));
    const SettingsComparison result = CompareSettings(a, b, TheProgramData(), all);
    if (result.unbuildable != 0) {
        Error(io, args.positional.at(result.unbuildable - 1) + QStringLiteral(": ") + result.problem);
        return kCliUsage;
    }
    // Equal for the device, different in what it does not hold: said so, with the option that
    // shows those.
    if (result.Equal() && !all && !CompareSettings(a, b, TheProgramData(), true).Equal()) {
        io.out << QStringLiteral("本体に書き込まれる内容は一致しています（本体に送られない項目には違いがあります。--all で表示します）。")
               << Qt::endl;
        return kCliOk;
    }
    io.out << ComparisonText(result, FilesMatchText()) << Qt::flush;
    return result.Equal() ? kCliOk : kCliError;
}

int RunSheet(const ParsedArgs& args, CliIo& io) {
    const QString path = args.positional.at(0);
    const QString output = args.values.value(QStringLiteral("-o"));
    if (output.isEmpty()) return UsageError(io, QStringLiteral("-o で出力する PDF ファイルを指定してください。"));
    const std::optional<int16_t> type = TypeOption(args);
    if (!type) return UsageError(io, QStringLiteral("--type には A か D を指定してください。"));
    if (const QString problem = TargetProblem(output, {path, DefaultCfgPath()}); !problem.isEmpty()) return Error(io, problem);
    // A signal while the sheet is made stops it before anything is written; once the write has
    // begun it finishes, so that the target is the old file or the whole new one.
    const StopSignals stop;
    SettingsRecord record;
    if (!LoadGivenSettings(path, *type, record, io)) return kCliError;
    if (!g_sheetPdfMaker) return Error(io, QStringLiteral("この kv500cli は設定シートを作れません（描画が組み込まれていません）。"));

    const SettingsSheet sheet = MakeSettingsSheet(record, {path, QDate::currentDate(), QString()}, TheProgramData());
    const QByteArray pdf = g_sheetPdfMaker(sheet);
    if (pdf.isEmpty()) return Error(io, output + QStringLiteral(" の設定シートを描画できませんでした。"));
    if (StopSignals::Requested()) {
        Error(io, QStringLiteral("中断しました。%1 は作られていません。").arg(output));
        return kCliInterrupted;
    }
    // Written beside the target and renamed: a failed write leaves no half PDF.
    QString problem;
    if (!WriteFileSafely(output, pdf, args.flags.contains(QStringLiteral("--force")), &problem)) return Error(io, problem);
    return kCliOk;
}

}  // namespace cli
