#pragma once
// The program data file DEFAULT.CFG (read only) and the preferences file, both beside the program.
#include "platform/AppPaths.h"
#include "settings/SettingsRecord.h"

#include <QString>
#include <cstdint>
#include <vector>

// DefaultCfgPath() (platform/AppPaths.h): <program folder>/DEFAULT.CFG
QString PrefFilePath();    // <program folder>/<program name>.CFG

// Preferences, section "KV500設定". A missing file, key or unconvertible value reads as the
// default. Setters keep every other key and section; they return false when the file could not
// be written, or when it exists but could not be read (it is then left alone).
bool GetComAuto();                 // "COM自動", default true
bool SetComAuto(bool value);
int16_t GetComPort();              // "COMポート", default 1
bool SetComPort(int16_t value);
bool GetIgnoreErrors();            // "IgnoreErrors", default false; set by hand only

// Name of an A/D section: base + "Ｄ" for the D type, base + "Ａ" otherwise.
QString TypeSectionName(const QString& base, int16_t deviceType);

struct CfgEntry {
    QString key;
    QString value;
    bool operator==(const CfgEntry&) const = default;
};
// Every key of the first section of that name, in file order, with its value as text.
// Empty when the file or the section is missing.
std::vector<CfgEntry> ReadCfgSection(const QString& section, const QString& path = DefaultCfgPath());
// One value as text; empty when missing.
QString ReadCfgValue(const QString& section, const QString& key, const QString& path = DefaultCfgPath());

// One choice of the character-limit table "文字数制限".
struct MojiLimitRow {
    QString item;                 // "ITEM" + n, caption of the choice
    QString help;                 // "HELP" + n
    int16_t maxFullChars = 0;     // "全角" + n
    int16_t maxHalfChars = 0;     // "半角" + n
    bool freeMessage = true;      // "フリ" + n
    bool extFreeMessage = false;  // "拡張" + n
    bool kutenCode = false;       // "区点" + n
    bool idCodeUsable = true;     // "識別" + n
    bool operator==(const MojiLimitRow&) const = default;
};
// Rows n = 0, 1, ... up to the first n whose ITEM is missing or empty. A value that does not
// convert takes its default.
std::vector<MojiLimitRow> ReadMojiLimitTable(const QString& path = DefaultCfgPath());
// Makes row n the record's choice: MojiLimit and the six limit fields.
void ApplyMojiLimitRow(SettingsRecord& record, int16_t n, const MojiLimitRow& row);

// Fixed procedures of "手順文字列Ａ" / "手順文字列Ｄ"; empty when missing.
struct FixedProcedures {
    QString freeRing;   // "タダ電通報"
    QString toneModem;  // "トーンモデム"
};
FixedProcedures ReadFixedProcedures(int16_t deviceType, const QString& path = DefaultCfgPath());
