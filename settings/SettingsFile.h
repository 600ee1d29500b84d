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

// What loading a settings file found.
enum class SettingsLoad {
    Loaded,
    NoFile,      // no path, or not a file
    NoType,      // the device type given is neither type
    Unreadable,  // the file cannot be read
    BadValue,    // a value does not convert
    NotKv500,    // the stored model is neither type
};
// Reads the settings file at path into record: the defaults of deviceType, then every key the
// file holds. record is changed only when the result is Loaded.
SettingsLoad LoadSettings(const QString& path, int16_t deviceType, SettingsRecord& record);
// A Japanese sentence for a failed load (empty for Loaded).
QString SettingsLoadText(SettingsLoad result);

// The outcome of a save.
struct SettingsSave {
    enum Outcome { Written, Declined, Failed };
    Outcome outcome;
    QString reason;  // for Failed: a Japanese sentence saying what went wrong
};
// Writes record to path, as SaveSettingFile does; the user's No to the overwrite question is
// Declined.
SettingsSave SaveSettings(const QString& path, const SettingsRecord& record, bool overwriteWithoutAsking);

// Opens a settings file into G_Setting. 0 on success; -1 when there is no file, no type is
// chosen, the file cannot be read, a value does not convert or the stored model is neither type
// (G_Setting unchanged). A box tells when no type is chosen or the model is neither type.
int16_t LoadSettingFile(const QString& path);
// Writes G_Setting to path. An existing file is first copied to backup.ini (after asking, unless
// overwriteWithoutAsking). 0 on success; -1 on failure or when the user declined, in which case
// path is emptied. A failed save leaves the previous contents in the file or in backup.ini.
int16_t SaveSettingFile(QString& path, bool overwriteWithoutAsking);
