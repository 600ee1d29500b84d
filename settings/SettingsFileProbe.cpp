/*
 * Looks for the settings section among a file's section names and builds the warning shown when it
 * is absent; a file that cannot be read counts as having none.
 */
#include "settings/SettingsFileProbe.h"

#include "settings/SettingsFile.h"
#include "util/Cls_Ini.h"

bool HasSettingsSection(const QString& path) {
    Cls_Ini ini;
    ini.SetPath(path);
    if (!ini.Read()) return false;
    const QString name = SettingsSectionName();
    for (int32_t i = 0; i < ini.SectCount(); ++i)
        if (ini.GetSect(i) == name) return true;
    return false;
}

QString NoSettingsSectionWarning(const QString& path) {
    return path + QStringLiteral(" には設定がありません（[") + SettingsSectionName() +
           QStringLiteral("] セクションがありません）。既定値として扱います。");
}
