/*
 * Keeps a few user preferences in one INI file and turns a second INI source, the program data,
 * into lookup tables held in memory. Each preference call opens and reads its file afresh, so no
 * state is shared between calls, and a setter rewrites the file under a lock. The program data is
 * walked once, in the ProgramData constructor, and later queries return what was built there. A
 * new settings record takes its limits from that data by row number.
 */
#include "settings/ProgramData.h"

#include "platform/AppPaths.h"
#include "util/IniFile.h"
#include "util/FsPath.h"

#include <QHash>

#include <exception>
#include <memory>
#include <utility>

namespace {

QString PrefSection() { return QStringLiteral("KV500設定"); }

// Reads a whole INI file. True when the object may be saved over the file: it was read, or there
// was nothing to read (missing or empty file).
bool ReadIni(IniFile& ini, const QString& path) {
    // The result matters to SetPref, which must not save over a file it could not read; the
    // preference getters ignore it and go on to their defaults.
    ini.SetPath(path);
    const IniReadResult read = ini.Read();
    return read || read.NothingThere();
}

// Covers a getter that yields no value at all; callers pass the same default to the getter itself.
template <class Get, class T>
T OrDefault(Get get, T def) {
    return get().value_or(def);
}

// Changes one key by reading the whole file, setting the key and saving, so the other entries
// survive. The lock is a local object and is held until the save has finished.
bool SetPref(const QString& key, const QString& value) {
    // Under the lock another run's change is read, not lost; a link or pipe there is refused.
    const fspath::FileLock lock(PrefFilePath());
    if (!lock.ok()) return false;
    IniFile ini;
    // A file that exists but cannot be read is left alone, since saving now would lose its other
    // keys.
    if (!ReadIni(ini, PrefFilePath())) return false;
    return ini.SetValue(PrefSection(), key, value) && ini.Save();
}

}  // namespace

QString PrefFilePath() { return UserFile(UserFileKind::Config, ProgramBaseName() + QStringLiteral(".CFG")); }

bool GetComAuto() {
    IniFile ini;
    ReadIni(ini, PrefFilePath());
    ini.SetSection(PrefSection());
    return OrDefault([&] { return ini.GetBool(QStringLiteral("COM自動"), true); }, true);
}

bool SetComAuto(bool value) { return SetPref(QStringLiteral("COM自動"), IniFile::BoolText(value)); }

int16_t GetComPort() {
    IniFile ini;
    ReadIni(ini, PrefFilePath());
    ini.SetSection(PrefSection());
    // The braces make the default an int16_t; a plain 1 would make the template return int.
    return OrDefault([&] { return ini.GetInt(QStringLiteral("COMポート"), 1); }, int16_t{1});
}

bool SetComPort(int16_t value) { return SetPref(QStringLiteral("COMポート"), IniFile::IntText(value)); }

bool GetIgnoreErrors() {
    IniFile ini;
    ReadIni(ini, PrefFilePath());
    ini.SetSection(PrefSection());
    return OrDefault([&] { return ini.GetBool(QStringLiteral("IgnoreErrors"), false); }, false);
}

// The suffix is a full-width letter and is part of the section name in the file: センター情報 becomes
// センター情報Ｄ for DEVICE_TYPE_D and センター情報Ａ for every other value.
QString TypeSectionName(const QString& base, int16_t deviceType) {
    return base + (deviceType == DEVICE_TYPE_D ? QStringLiteral("Ｄ") : QStringLiteral("Ａ"));
}

namespace {

const QString kUserSetting = QStringLiteral("(ユーザー設定)");

// A row's position in the result equals its number in the file, which is how a record's MojiLimit
// finds it. The walk stops at the first missing or empty ITEM: with ITEM0, ITEM1 and ITEM3
// present, two rows result. It changes the current section of ini.
std::vector<MojiLimitRow> MojiLimitTable(IniFile& ini) {
    std::vector<MojiLimitRow> rows;
    ini.SetSection(QStringLiteral("文字数制限"));
    // Every row needs its own ITEM key, so the walk ends within the file's key count.
    for (int n = 0;; ++n) {
        const QString num = QString::number(n);
        MojiLimitRow row;
        row.item = ini.GetString(QStringLiteral("ITEM") + num);
        if (row.item.isEmpty()) break;
        row.help = ini.GetString(QStringLiteral("HELP") + num);
        // A default-constructed row supplies the value for each column the file leaves out.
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

// Calls add(key, value) for every key of the first section of that name, in file order.
template <class Add>
void ForEachKey(const IniFile& ini, const QString& section, Add add) {
    const int32_t count = ini.KeyCount(-1, section);
    for (int32_t n = 0; n < count; ++n) {
        const QString key = ini.GetKey(section, n);
        add(key, ini.GetValue(section, key, QString()));
    }
}

// Entry 0 "(ユーザー設定)" with an empty procedure, then one entry per key in file order. The
// lists here are unsorted or take duplicates: every item is taken.
StringList ProcedureList(const IniFile& ini, const QString& section) {
    StringList list;
    (void)list.AddObject(kUserSetting, ListValue::Text(QString()));
    ForEachKey(ini, section, [&](const QString& key, const QString& value) { (void)list.AddObject(key, ListValue::Text(value)); });
    return list;
}

// One entry per entry of list, same order: the text stored under its name ("" when absent).
StringList Notes(const IniFile& ini, const StringList& list, const QString& section) {
    QHash<QString, QString> texts;
    // The first text of a repeated key wins.
    ForEachKey(ini, section, [&](const QString& key, const QString& value) { if (!texts.contains(key)) texts.insert(key, value); });
    StringList notes;
    // Entry i of the notes belongs to entry i of the list, so a name without a text still gets an
    // entry.
    for (int32_t i = 0; i < list.Count(); ++i) {
        const QString name = *list.Strings(i);
        (void)notes.AddObject(name, ListValue::Text(texts.value(name)));
    }
    return notes;
}

// Each notes list is built from the names of the list before it, so that order must stay. The
// centre notes come from one section shared by both device types; the answer notes have a section
// per type.
TypeLookupLists BuildTypeLists(const IniFile& ini, int16_t type) {
    TypeLookupLists lists;
    lists.centers = ProcedureList(ini, TypeSectionName(QStringLiteral("センター情報"), type));
    lists.centerNotes = Notes(ini, lists.centers, QStringLiteral("センター説明"));
    lists.answers = ProcedureList(ini, TypeSectionName(QStringLiteral("留守番情報"), type));
    lists.answerNotes = Notes(ini, lists.answers, TypeSectionName(QStringLiteral("留守番説明"), type));
    const QString fixed = TypeSectionName(QStringLiteral("手順文字列"), type);
    lists.fixed = {ini.GetValue(fixed, QStringLiteral("タダ電通報"), QString()),
                   ini.GetValue(fixed, QStringLiteral("トーンモデム"), QString())};
    return lists;
}

// Sorting is switched on while the list is still empty, before the constructor adds entries.
StringList SortedList() {
    StringList list;
    list.SetSorted(true);
    return list;
}

}  // namespace

// Runs the same construction over an empty source, so the procedure lists still hold their
// user-setting entry.
ProgramData::ProgramData() : ProgramData(IniFile()) {}

ProgramData::ProgramData(const IniFile& source)
    : freeCodes_(BuildCodeTable(source, kFreeCodeSection)),
      extCodes_(BuildCodeTable(source, kExtCodeSection)),
      typeA_(BuildTypeLists(source, DEVICE_TYPE_A)),
      typeD_(BuildTypeLists(source, DEVICE_TYPE_D)),
      prefixes_(SortedList()),
      companies_(SortedList()),
      noEntry_(SortedList()) {
    IniFile ini = source;  // the typed getters work on a current section
    mojiLimits_ = MojiLimitTable(ini);
    ForEachKey(ini, QStringLiteral("電話番号情報"), [&](const QString& key, const QString& value) {
        (void)prefixes_.AddObject(key, ListValue::Text(value));
    });
    ForEachKey(ini, QStringLiteral("会社情報"), [&](const QString& key, const QString& value) {
        (void)companies_.AddObject(key, ListValue::Text(value));
    });
    // The values are the data here; the keys are ignored.
    ForEachKey(ini, QStringLiteral("登録不可番号"), [&](const QString&, const QString& value) { (void)noEntry_.Add(value); });
    // Collects the names of sections that have keys, once each, in file order.
    for (int32_t n = 0; n < ini.SectCount(); ++n) {
        const QString name = ini.GetSect(n);
        if (ini.KeyCount(-1, name) > 0 && !sections_.contains(name)) sections_ << name;
    }
}

// Any type other than DEVICE_TYPE_D gets the A lists, matching TypeSectionName. The reference is
// valid as long as this object lives.
const TypeLookupLists& ProgramData::TypeLists(int16_t deviceType) const {
    return deviceType == DEVICE_TYPE_D ? typeD_ : typeA_;
}

ProgramData ReadProgramData(const QString& path) {
    IniFile ini;
    ini.SetPath(path);
    // A failed read is not reported: the caller gets the same data as from an empty source.
    if (!ini.Read()) return ProgramData();
    return ProgramData(ini);
}

// Copies the row's values into the record, where BuildDeviceImage takes the three coding flags
// from. n is stored unchecked, so the caller must pass the number of this very row.
void ApplyMojiLimitRow(SettingsRecord& record, int16_t n, const MojiLimitRow& row) {
    record.MojiLimit = n;
    record.MaxFullChars = row.maxFullChars;
    record.MaxHalfChars = row.maxHalfChars;
    record.FreeMessage = row.freeMessage;
    record.ExtFreeMessage = row.extFreeMessage;
    record.KutenCode = row.kutenCode;
    record.IdCodeUsable = row.idCodeUsable;
}

SettingsRecord NewSettingsRecord(int16_t deviceType, const ProgramData& data) {
    SettingsRecord record = DefaultSetting(deviceType);
    const std::vector<MojiLimitRow>& rows = data.MojiLimits();
    // With three rows, choices 0 to 2 are applied; -1 or 3 leaves the limits of DefaultSetting in
    // place.
    if (record.MojiLimit >= 0 && static_cast<size_t>(record.MojiLimit) < rows.size()) {
        ApplyMojiLimitRow(record, record.MojiLimit, rows[static_cast<size_t>(record.MojiLimit)]);
        // The row may rule out an identification code. An empty one makes the image builder write
        // pointer 0 and no item.
        if (!record.IdCodeUsable) record.IdCode.clear();
    }
    return record;
}
