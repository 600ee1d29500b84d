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
    return ControlsShown(
        WithoutOkButton(CheckSettingsRecord(record, TheProgramData().NoEntry(), TheProgramData().Codec()).BoxText()), true);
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
    const QString text = CheckText(record);
    if (text.isEmpty()) return kCliOk;
    io.out << text << Qt::endl;
    return kCliError;
}

}  // namespace cli
