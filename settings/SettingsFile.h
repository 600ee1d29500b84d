#pragma once
// The settings file: one record as INI text, section "設定", 74 keys in a fixed order.
#include "settings/SettingsRecord.h"
#include "util/IniFile.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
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
    NoSettings,  // no "[設定]" section in either encoding, or none of the keys in it
};
// What stopped a load beyond its kind: the key and the value that did not convert (BadValue),
// the system's error number of a path that could not be looked at or read (NoFile, Unreadable;
// EISDIR for a folder), a path that is there but no file (a device, a pipe), or why the bytes
// hold no settings (NoSettings). After a load: the encoding it was read in and the keys it
// lacked (filled with their defaults), in key order.
struct SettingsLoadDetail {
    QString key;
    QString value;
    int error = 0;
    bool notRegular = false;
    QString problem;
    IniEncoding encoding = IniEncoding::Cp932;
    QStringList missing;
};
// At most this much of a file is read before it is refused as too large for a settings file.
inline constexpr int64_t kMaxSettingsFileBytes = 4 * 1024 * 1024;
// Reads the settings file at path into record: the defaults of deviceType, then every key the
// file holds. The file is CP932 or UTF-8 (ProbeSettingsText), with CR LF, CR or LF line ends;
// keys match with blanks and tabs around them removed. record is changed only when the result
// is Loaded. detail, when given, says why a load failed, or what a load found.
SettingsLoad LoadSettings(const QString& path, int16_t deviceType, SettingsRecord& record,
                          SettingsLoadDetail* detail = nullptr);
// A Japanese sentence for a failed load (empty for Loaded).
QString SettingsLoadText(SettingsLoad result);
// The same with what the detail adds: the system's reason, or the key and value not read.
// "指定されたファイルに、読み込めない値があります（通報種別1=abc）。"
QString SettingsLoadReason(SettingsLoad result, const SettingsLoadDetail& detail);
// Whether the main window tells a failed load in a box of its own, titled SettingsLoadBoxTitle()
// with SettingsLoadText: only when no type is chosen or the stored model is neither type; the
// other failures are quiet.
bool SettingsLoadHasBox(SettingsLoad result);
QString SettingsLoadBoxTitle();
// The warning for a loaded file that lacked keys (empty when none): the file and every key
// that took its default.
QString MissingKeysWarning(const QString& path, const QStringList& missing);
// Said once after the first save of a file that was read as UTF-8 (opened), to savedTo.
QString SavedAsCp932Note(const QString& opened, const QString& savedTo);
// Title of the boxes that say such things about a settings file.
QString SettingsFileNoticeTitle();
// Why record cannot be saved as CP932: the first text field holding a character that CP932
// does not hold (or that comes back as another one), named with the character; empty when
// every text can be saved.
QString UnsavableCharacterProblem(const SettingsRecord& record);

// The outcome of a save.
struct SettingsSave {
    enum Outcome { Written, Failed };
    Outcome outcome;
    QString reason;  // for Failed: a Japanese sentence saying what went wrong
};

// The question to ask before a save replaces path: none when path is no existing regular file
// (a save to a folder or device fails without asking).
struct SaveQuestion {
    QString title;
    QString text;
};
std::optional<SaveQuestion> OverwriteQuestion(const QString& path);

enum class SaveMode {
    Overwrite,  // nobody was asked (Save of the file open, kv500cli --force)
    Confirmed,  // the user agreed to replace the file
};
// Copies from to to, showing title for a long copy; false when the copy failed.
using FileCopy = std::function<bool(const QString& from, const QString& to, const QString& title)>;

// Writes record to path as CP932 with CR LF. An existing file is first copied to backup.ini with
// copy (a plain copy when empty); the copy's title says whether the user was asked. A record
// with a character CP932 cannot hold is refused before anything is written. A failed save
// leaves the previous contents in the file or in backup.ini.
SettingsSave SaveSettings(const QString& path, const SettingsRecord& record, SaveMode mode, const FileCopy& copy = {});
