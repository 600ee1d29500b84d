#include "settings/ProgramData.h"

#include "platform/AppPaths.h"
#include "util/Cls_Ini.h"
#include "util/FsPath.h"

#include <QFile>
#include <QFileInfo>

#include <exception>

namespace {

QString PrefSection() { return QStringLiteral("KV500設定"); }

// Reads a whole INI file. True when the object may be saved over the file: it was read, or there
// was nothing to read (missing or empty file).
bool ReadIni(Cls_Ini& ini, const QString& path) {
    ini.SetPath(path);
    const IniReadResult read = ini.Read();
    return read || read.NothingThere();
}

template <class Get, class T>
T OrDefault(Get get, T def) {
    try {
        return get();
    } catch (const std::exception&) {
        return def;
    }
}

bool SetPref(const QString& key, const QString& value) {
    // Under the lock another run's change is read, not lost; a link or pipe there is refused.
    const fspath::FileLock lock(PrefFilePath());
    if (!lock.ok()) return false;
    Cls_Ini ini;
    if (!ReadIni(ini, PrefFilePath())) return false;
    return ini.SetValue(PrefSection(), key, value) && ini.Save();
}

}  // namespace

QString PrefFilePath() { return UserFile(UserFileKind::Config, ProgramBaseName() + QStringLiteral(".CFG")); }

bool GetComAuto() {
    Cls_Ini ini;
    ReadIni(ini, PrefFilePath());
    ini.SetSection(PrefSection());
    return OrDefault([&] { return ini.GetBool(QStringLiteral("COM自動"), true); }, true);
}

bool SetComAuto(bool value) { return SetPref(QStringLiteral("COM自動"), Cls_Ini::BoolText(value)); }

int16_t GetComPort() {
    Cls_Ini ini;
    ReadIni(ini, PrefFilePath());
    ini.SetSection(PrefSection());
    return OrDefault([&] { return ini.GetInt(QStringLiteral("COMポート"), 1); }, int16_t{1});
}

bool SetComPort(int16_t value) { return SetPref(QStringLiteral("COMポート"), Cls_Ini::IntText(value)); }

bool GetIgnoreErrors() {
    Cls_Ini ini;
    ReadIni(ini, PrefFilePath());
    ini.SetSection(PrefSection());
    return OrDefault([&] { return ini.GetBool(QStringLiteral("IgnoreErrors"), false); }, false);
}

QString TypeSectionName(const QString& base, int16_t deviceType) {
    return base + (deviceType == DEVICE_TYPE_D ? QStringLiteral("Ｄ") : QStringLiteral("Ａ"));
}

std::vector<CfgEntry> ReadCfgSection(const QString& section, const QString& path) {
    Cls_Ini ini;
    ini.SetPath(path);
    std::vector<CfgEntry> entries;
    if (!ini.Read()) return entries;
    const int32_t count = ini.KeyCount(-1, section);
    entries.reserve(static_cast<size_t>(count));
    for (int32_t n = 0; n < count; ++n) {
        const QString key = ini.GetKey(section, n);
        entries.push_back({key, ini.GetValue(section, key, QString())});
    }
    return entries;
}

QString ReadCfgValue(const QString& section, const QString& key, const QString& path) {
    Cls_Ini ini;
    ini.SetPath(path);
    ini.Read();
    return ini.GetValue(section, key, QString());
}

std::vector<MojiLimitRow> ReadMojiLimitTable(const QString& path) {
    Cls_Ini ini;
    ini.SetPath(path);
    std::vector<MojiLimitRow> rows;
    if (!ini.Read()) return rows;
    ini.SetSection(QStringLiteral("文字数制限"));
    // Every row needs its own ITEM key, so the walk ends within the file's key count.
    for (int n = 0;; ++n) {
        const QString num = QString::number(n);
        MojiLimitRow row;
        row.item = ini.GetString(QStringLiteral("ITEM") + num);
        if (row.item.isEmpty()) break;
        row.help = ini.GetString(QStringLiteral("HELP") + num);
        const MojiLimitRow d;
        row.maxFullChars = OrDefault([&] { return ini.GetInt(QStringLiteral("全角") + num, d.maxFullChars); }, d.maxFullChars);
        row.maxHalfChars = OrDefault([&] { return ini.GetInt(QStringLiteral("半角") + num, d.maxHalfChars); }, d.maxHalfChars);
        row.freeMessage = OrDefault([&] { return ini.GetBool(QStringLiteral("フリ") + num, d.freeMessage); }, d.freeMessage);
        row.extFreeMessage = OrDefault([&] { return ini.GetBool(QStringLiteral("拡張") + num, d.extFreeMessage); }, d.extFreeMessage);
        row.kutenCode = OrDefault([&] { return ini.GetBool(QStringLiteral("区点") + num, d.kutenCode); }, d.kutenCode);
        row.idCodeUsable = OrDefault([&] { return ini.GetBool(QStringLiteral("識別") + num, d.idCodeUsable); }, d.idCodeUsable);
        rows.push_back(row);
    }
    return rows;
}

void ApplyMojiLimitRow(SettingsRecord& record, int16_t n, const MojiLimitRow& row) {
    record.MojiLimit = n;
    record.MaxFullChars = row.maxFullChars;
    record.MaxHalfChars = row.maxHalfChars;
    record.FreeMessage = row.freeMessage;
    record.ExtFreeMessage = row.extFreeMessage;
    record.KutenCode = row.kutenCode;
    record.IdCodeUsable = row.idCodeUsable;
}

FixedProcedures ReadFixedProcedures(int16_t deviceType, const QString& path) {
    Cls_Ini ini;
    ini.SetPath(path);
    ini.Read();
    const QString section = TypeSectionName(QStringLiteral("手順文字列"), deviceType);
    return {ini.GetValue(section, QStringLiteral("タダ電通報"), QString()),
            ini.GetValue(section, QStringLiteral("トーンモデム"), QString())};
}
