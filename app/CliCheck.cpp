// kv500cli check: the validation that runs before a transfer, on a settings file.
#include "app/CliCommon.h"

#include "app/ProgramDataOfRun.h"
#include "editor/CheckSettings.h"
#include "settings/ProgramData.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsRecord.h"
#include "util/FsPath.h"
#include "util/ShownText.h"

namespace cli {

QString CheckText(const SettingsRecord& record) {
    const ProgramData& data = TheProgramData();
    return ControlsShown(CheckSettingsRecord(record, data.NoEntry(), data.Codec()).ErrorListText(), true);
}

void PrintCheckWarnings(QTextStream& stream, const SettingsCheckResult& check) {
    for (const QString& line : check.warnings) stream << QStringLiteral("警告: ") << ControlsShown(line) << '\n';
    stream.flush();
}

int RunCheck(const ParsedArgs& args, CliIo& io) {
    const QString path = args.positional.at(0);
    // As the main window starts: the defaults of the A type, then the file's own model.
    SettingsRecord record;
    SettingsLoadDetail found;
    if (!LoadGivenSettings(path, DEVICE_TYPE_A, record, io, &found)) return kCliError;

    // What the file lacked took its default: said, not an error.
    if (!found.missing.isEmpty())
        io.err << QStringLiteral("kv500cli: 警告: ") << MissingKeysWarning(path, found.missing) << Qt::endl;
    // Errors stop a transfer (exit 1); warnings only say what would surprise (exit 0).
    const ProgramData& data = TheProgramData();
    const SettingsCheckResult check = CheckSettingsRecord(record, data.NoEntry(), data.Codec());
    if (check.HasErrors()) io.out << check.ErrorListText() << '\n';
    if (check.HasErrors() && check.HasWarnings()) io.out << '\n';
    PrintCheckWarnings(io.out, check);
    return check.HasErrors() ? kCliError : kCliOk;
}

}  // namespace cli
