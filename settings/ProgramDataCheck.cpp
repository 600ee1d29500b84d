#include "settings/ProgramDataCheck.h"

#include "encoding/CodeTables.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

QString ProgramDataProblem(ProgramDataNeed need, const QString& path) {
    const QString& name = path;
    const QFileInfo info(path);
    if (!info.exists() || info.isDir()) return name + QStringLiteral(" が見つかりません。");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return name + QStringLiteral(" を読めません。");
    constexpr qint64 kMaxBytes = 32 * 1024 * 1024;
    QByteArray bytes;
    while (bytes.size() <= kMaxBytes) {
        const QByteArray part = file.read(64 * 1024);
        if (part.isEmpty()) break;
        bytes += part;
    }
    if (file.error() != QFileDevice::NoError || bytes.size() > kMaxBytes) return name + QStringLiteral(" を読めません。");
    if (bytes.isEmpty()) return name + QStringLiteral(" は空です。");
    if (!bytes.contains('\r') && bytes.contains('\n')) return name + QStringLiteral(" の行が CR LF で区切られていません。");

    QStringList sections{kFreeCodeSection, kExtCodeSection};
    if (need == ProgramDataNeed::Everything) {
        for (int16_t type : {DEVICE_TYPE_A, DEVICE_TYPE_D}) {
            sections << TypeSectionName(QStringLiteral("センター情報"), type)
                     << TypeSectionName(QStringLiteral("留守番情報"), type)
                     << TypeSectionName(QStringLiteral("手順文字列"), type);
        }
        sections << QStringLiteral("文字数制限");
    }
    for (const QString& section : std::as_const(sections)) {
        if (ReadCfgSection(section, path).empty())
            return name + QStringLiteral(" に [") + section + QStringLiteral("] がないか、空です。");
    }
    if (need == ProgramDataNeed::Everything && ReadMojiLimitTable(path).empty())
        return name + QStringLiteral(" の [文字数制限] に選択肢がありません。");
    return QString();
}
