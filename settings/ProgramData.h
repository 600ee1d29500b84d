#pragma once
// The program data file DEFAULT.CFG (read only, once per run) and the preferences file, both
// beside the program.
#include "encoding/CodeTables.h"
#include "encoding/MessageCoding.h"
#include "platform/AppPaths.h"
#include "settings/SettingsRecord.h"
#include "util/StringList.h"

#include <QString>
#include <QStringList>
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
// Makes row n the record's choice: MojiLimit and the six limit fields.
void ApplyMojiLimitRow(SettingsRecord& record, int16_t n, const MojiLimitRow& row);

// Fixed procedures of "手順文字列Ａ" / "手順文字列Ｄ"; empty when missing.
struct FixedProcedures {
    QString freeRing;   // "タダ電通報"
    QString toneModem;  // "トーンモデム"
    bool operator==(const FixedProcedures&) const = default;
};

// The lists of one device type.
struct TypeLookupLists {
    StringList centers;      // "センター情報Ａ/Ｄ": entry 0 "(ユーザー設定)" (empty procedure), then name -> procedure
    StringList centerNotes;  // "センター説明": per centre entry, name -> description ("" when absent)
    StringList answers;      // "留守番情報Ａ/Ｄ", built like the centres
    StringList answerNotes;  // "留守番説明Ａ/Ｄ", built like the centre notes
    FixedProcedures fixed;    // "手順文字列Ａ/Ｄ"
};

// Everything the program takes from DEFAULT.CFG, read in one go and not changed afterwards.
class ProgramData {
public:
    // Nothing read: empty code and limit tables, lists holding only "(ユーザー設定)".
    ProgramData();
    explicit ProgramData(const IniFile& ini);

    const CodeTable& FreeCodes() const { return freeCodes_; }  // "フリーメッセージコード"
    const CodeTable& ExtCodes() const { return extCodes_; }    // "拡張フリーメッセージコード"
    // The message coding with these two tables; valid while this data lives.
    MessageCodec Codec() const { return MessageCodec(freeCodes_, extCodes_); }
    // Rows n = 0, 1, ... up to the first n whose ITEM is missing or empty. A value that does
    // not convert takes its default.
    const std::vector<MojiLimitRow>& MojiLimits() const { return mojiLimits_; }
    // The lists of the A type (5) or the D type (6); any other type reads as the A type.
    const TypeLookupLists& TypeLists(int16_t deviceType) const;
    const StringList& Prefixes() const { return prefixes_; }    // "電話番号情報": leading digits -> company (sorted)
    const StringList& Companies() const { return companies_; }  // "会社情報": company -> centre name (sorted)
    const StringList& NoEntry() const { return noEntry_; }      // "登録不可番号": the values (sorted)
    // The file had the section with at least one key.
    bool HasSection(const QString& name) const { return sections_.contains(name); }

private:
    CodeTable freeCodes_;
    CodeTable extCodes_;
    std::vector<MojiLimitRow> mojiLimits_;
    TypeLookupLists typeA_;
    TypeLookupLists typeD_;
    StringList prefixes_;
    StringList companies_;
    StringList noEntry_;
    QStringList sections_;
};

// Reads and parses the file once. A missing or unreadable file gives the empty data.
ProgramData ReadProgramData(const QString& path = DefaultCfgPath());

// A new record of the type: the built-in defaults with the limits of the default choice's row
// of the character-limit table (when the table has that row), as if the user had chosen it.
SettingsRecord NewSettingsRecord(int16_t deviceType, const ProgramData& data);
