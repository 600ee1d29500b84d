/*
 * Decides from the command line and the files beside the program whether the desktop program can
 * start, and supplies the texts of the type choice. Parsing only fills a StartArgs and leaves
 * acting on it to the caller. The file check takes data read earlier or reads it itself, installs
 * it for the run, and returns a refusal at the first obstacle.
 */
#include "app/Startup.h"

#include "app/ProgramDataOfRun.h"
#include "platform/AppPaths.h"
#include "serial/SystemLog.h"
#include "settings/ProgramData.h"
#include "settings/ProgramDataCheck.h"
#include "settings/SettingsRecord.h"

#include <QFileInfo>

#include <utility>

namespace {

const QString kSource = QStringLiteral("mdlMain.");

// Only the box text gets the closing line that asks for a new set-up. The line number comes from
// the caller's __LINE__, so the log entry can point at the check that refused.
StartupRefusal Refuse(const QString& logText, const QString& boxText, int line) {
    return {logText, boxText + QStringLiteral("\r\n再セットアップして下さい。"), kSource, line};
}

}  // namespace

StartArgs ParseStartArgs(const QStringList& args) {
    StartArgs a;
    bool optionsDone = false;
    for (const QString& arg : args) {
        // After the first "--" all arguments count as file names: "-- -x.ini" opens -x.ini, and a
        // second "--" would itself be the file.
        if (!optionsDone && arg == QStringLiteral("--")) {
            optionsDone = true;
        } else if (!optionsDone && (arg == QStringLiteral("--help") || arg == QStringLiteral("-h"))) {
            // The first deciding argument wins: "--help --bad" gives Help, "--bad --help" gives
            // Usage.
            a.action = StartArgs::Action::Help;
            return a;
        } else if (!optionsDone && arg == QStringLiteral("--version")) {
            a.action = StartArgs::Action::Version;
            return a;
        } else if (!optionsDone && arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
            a.action = StartArgs::Action::Usage;
            a.problem = QStringLiteral("%1 というオプションはありません。").arg(arg);
            return a;
        } else if (a.file.isEmpty()) {
            // A lone "-" lands here too, because the option test above needs more than one
            // character.
            a.file = arg;
        } else {
            a.action = StartArgs::Action::Usage;
            a.problem = QStringLiteral("開く設定ファイルは1つだけ指定できます。");
            return a;
        }
    }
    return a;
}

QString StartHelpText() {
    return QStringLiteral(
        "使い方: kv500 [設定ファイル.INI]\n"
        "非常通報装置 Kavrin 500 の設定ソフトです。\n"
        "設定ファイルを指定すると、機種の選択を省いてそのファイルを開きます（機種はファイルの内容で決まります）。\n"
        "  --help     この説明を表示します。\n"
        "  --version  バージョンを表示します。\n");
}

ProgramDataLoad ReadStartupData() { return LoadCheckedProgramData(ProgramDataNeed::Everything); }

std::optional<StartupRefusal> CheckStartupFiles(std::optional<ProgramDataLoad> read) {
    // Tested even when read is passed in, so a missing file gets its own message before the
    // reading's problem is looked at.
    if (!QFileInfo(DefaultCfgPath()).isFile()) {
        return Refuse(QStringLiteral("設定ファイルが見つかりません。"), QStringLiteral("コード変換用ファイルが見つかりません。"),
                      __LINE__);
    }
    // The one reading of the data file. Without code tables or character-limit table the
    // program cannot work; missing lists only leave those lists short, which the log tells.
    ProgramDataLoad data = read ? std::move(*read) : ReadStartupData();
    if (!data.problem.isEmpty()) {
        return Refuse(data.problem, QStringLiteral("コード変換用ファイルが壊れています。") + QStringLiteral("\r\n") + data.problem,
                      __LINE__);
    }
    if (!data.warning.isEmpty()) WriteSysLogMsg(data.warning);
    // Installed before the pictures are checked, so the data is already in place when a missing
    // picture refuses the start.
    SetProgramData(std::move(data.data));
    bool picturesThere = true;
    for (const char* name : {"Step1.bmp", "Step2.bmp", "Step3.bmp"})
        if (!QFileInfo(DataFile(QLatin1String(name))).isFile()) picturesThere = false;
    if (!picturesThere) {
        return Refuse(QStringLiteral("転送説明用ファイルが見つかりません。"), QStringLiteral("転送説明用ファイルが見つかりません。"),
                      __LINE__);
    }
    return std::nullopt;
}

QString StartupRefusalTitle() { return QStringLiteral("プログラム起動エラー"); }

QString SelTypeCaption() { return QStringLiteral("設定機種の選択"); }

QString SelTypeMessage() {
    return QStringLiteral("これから設定を行う機種のボタンをクリックして下さい。") + QStringLiteral("\r\n") +
           QStringLiteral("本ソフトを終了する場合は、[設定ソフトを終了]をクリックして下さい。");
}

QString SelTypeButtonCaption(int16_t deviceType) {
    // Any type other than D gets the 500A text.
    return (deviceType == DEVICE_TYPE_D ? QStringLiteral("Kavrin 500D") : QStringLiteral("Kavrin 500A")) +
           QStringLiteral(" の設定");
}

QString SelTypeHint(int16_t deviceType) {
    return deviceType == DEVICE_TYPE_D ? QStringLiteral("デジタル携帯電話機に接続して通報するタイプです。")
                                       : QStringLiteral("アナログ電話回線に接続して通報するタイプです。");
}

QString SelTypeExitCaption() { return QStringLiteral("設定ソフトを終了"); }
