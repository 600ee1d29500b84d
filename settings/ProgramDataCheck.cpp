/*
 * Reads DEFAULT.CFG once and returns the parsed data together with a verdict on it. The file
 * itself is checked first (there, readable, not empty, line ends), then the sections it yielded,
 * and the first failure ends the load with empty data and a Japanese reason. Missing lists do not
 * stop the load: they are gathered into one warning beside the data.
 */
#include "settings/ProgramDataCheck.h"

#include "encoding/CodeTables.h"
#include "util/IniFile.h"
#include "util/FsPath.h"

#include <QFileInfo>
#include <QStringList>

namespace {

// The separator carries the inner brackets, so a and b give "[a]、[b]".
QString SectionsText(const QStringList& sections) {
    return QStringLiteral("[") + sections.join(QStringLiteral("]、[")) + QStringLiteral("]");
}

ProgramDataLoad Refused(const QString& problem) { return {ProgramData(), problem, QString()}; }

}  // namespace

ProgramDataLoad LoadCheckedProgramData(ProgramDataNeed need, const QString& path) {
    const QString& name = path;
    const QFileInfo info(path);
    if (!info.exists() || info.isDir()) return Refused(name + QStringLiteral(" が見つかりません。"));
    constexpr int64_t kMaxBytes = 32 * 1024 * 1024;
    QByteArray bytes;
    if (fspath::ReadFile(path, kMaxBytes, &bytes) != 0) return Refused(name + QStringLiteral(" を読めません。"));
    if (bytes.isEmpty()) return Refused(name + QStringLiteral(" は空です。"));
    // Refuses only bytes that hold LF and no CR at all; a text without line breaks goes on to the
    // section checks.
    if (!bytes.contains('\r') && bytes.contains('\n'))
        return Refused(name + QStringLiteral(" の行が CR LF で区切られていません。"));

    IniFile ini;
    ini.SetPath(path);
    ini.ReadFrom(bytes);
    ProgramDataLoad load{ProgramData(ini), QString(), QString()};
    const ProgramData& data = load.data;

    QStringList required{kFreeCodeSection, kExtCodeSection};
    if (need == ProgramDataNeed::Everything) required << QStringLiteral("文字数制限");
    for (const QString& section : std::as_const(required)) {
        if (!data.HasSection(section))
            return Refused(name + QStringLiteral(" に ") + SectionsText({section}) + QStringLiteral(" がないか、空です。"));
    }
    // The code tables alone are enough here, so the lists are not looked at and warning stays
    // empty.
    if (need == ProgramDataNeed::CodeTables) return load;
    if (data.MojiLimits().empty()) return Refused(name + QStringLiteral(" の [文字数制限] に選択肢がありません。"));

    QStringList missing;
    // Each base is tried with both types, A before D, so up to six names can be reported.
    for (const char* base : {"センター情報", "留守番情報", "手順文字列"}) {
        for (int16_t type : {DEVICE_TYPE_A, DEVICE_TYPE_D}) {
            const QString section = TypeSectionName(QString::fromUtf8(base), type);
            if (!data.HasSection(section)) missing << section;
        }
    }
    if (!missing.isEmpty()) {
        load.warning = name + QStringLiteral(" に ") + SectionsText(missing) +
                       QStringLiteral(" がないか、空です。その一覧は「(ユーザー設定)」だけ、手順文字列は空になります。");
    }
    return load;
}

QString ProgramDataProblem(ProgramDataNeed need, const QString& path) { return LoadCheckedProgramData(need, path).problem; }
