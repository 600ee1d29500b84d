#pragma once
// The settings file: one record as INI text, section "設定", 74 keys in a fixed order.
#include "settings/SettingsRecord.h"

#include <QString>
#include <cstdint>
#include <variant>
#include <vector>

// One key of the settings file and the record field it carries. int16_t fields are written as
// integers, int32_t as longs, bool as "True"/"False", texts as they are.
using SettingsFieldRef = std::variant<int16_t*, int32_t*, bool*, QString*>;
struct SettingsFileKey {
    QString key;                                   // numbered keys: base + decimal number
    SettingsFieldRef (*field)(SettingsRecord&, int);
    int index;                                     // array index from 1; 0 for plain fields
    SettingsFieldRef Of(SettingsRecord& record) const { return field(record, index); }
};

inline constexpr int kSettingsFileKeyCount = 74;

// Section name of the settings file.
QString SettingsSectionName();
// The keys in the order in which they are written and read.
const std::vector<SettingsFileKey>& SettingsFileKeys();
// Backup of the last overwritten settings file, in the program's folder.
QString BackupFilePath();

// Opens a settings file into G_Setting. 0 on success; -1 when there is no file, no type is
// chosen, the file cannot be read, a value does not convert or the stored model is neither type
// (G_Setting unchanged).
int16_t LoadSettingFile(const QString& path);
// Writes G_Setting to path. An existing file is first copied to backup.ini (after asking, unless
// overwriteWithoutAsking). 0 on success; -1 on failure or when the user declined, in which case
// path is emptied. A failed save leaves the previous contents in the file or in backup.ini.
int16_t SaveSettingFile(QString& path, bool overwriteWithoutAsking);
