#include "editor/DestinationLists.h"

#include "encoding/LookupLists.h"

namespace {

CStringList g_prefixes;
CStringList g_companies;
QString g_freeRing;
QString g_toneModem;

const QString kUserSetting = QStringLiteral("(ユーザー設定)");

// Entry 0 "(ユーザー設定)" with an empty procedure, then one entry per key in file order.
void ReadProcedureList(CStringList& list, const QString& section, const QString& path) {
    list = CStringList();
    list.AddObject(kUserSetting, ListValue::Text(QString()));
    for (const CfgEntry& e : ReadCfgSection(section, path)) list.AddObject(e.key, ListValue::Text(e.value));
}

// One entry per entry of list, same order: the text stored under its name ("" when absent).
void ReadNotes(CStringList& notes, const CStringList& list, const QString& section, const QString& path) {
    notes = CStringList();
    const std::vector<CfgEntry> entries = ReadCfgSection(section, path);
    for (int32_t i = 0; i < list.Count(); ++i) {
        const QString name = list.Strings(i);
        QString text;
        for (const CfgEntry& e : entries) {
            if (e.key == name) {
                text = e.value;
                break;
            }
        }
        notes.AddObject(name, ListValue::Text(text));
    }
}

CStringList SortedList() {
    CStringList list;
    list.SetSorted(true);
    return list;
}

}  // namespace

void ReadTypeLookupLists(int16_t deviceType, const QString& cfgPath) {
    ReadProcedureList(G_CenterList, TypeSectionName(QStringLiteral("センター情報"), deviceType), cfgPath);
    ReadNotes(G_CenterNotes, G_CenterList, QStringLiteral("センター説明"), cfgPath);
    ReadProcedureList(G_AnswerList, TypeSectionName(QStringLiteral("留守番情報"), deviceType), cfgPath);
    ReadNotes(G_AnswerNotes, G_AnswerList, TypeSectionName(QStringLiteral("留守番説明"), deviceType), cfgPath);
    const FixedProcedures fixed = ReadFixedProcedures(deviceType, cfgPath);
    g_freeRing = fixed.freeRing;
    g_toneModem = fixed.toneModem;
}

void ReadFixedLookupLists(const QString& cfgPath) {
    g_prefixes = SortedList();
    for (const CfgEntry& e : ReadCfgSection(QStringLiteral("電話番号情報"), cfgPath))
        g_prefixes.AddObject(e.key, ListValue::Text(e.value));
    g_companies = SortedList();
    for (const CfgEntry& e : ReadCfgSection(QStringLiteral("会社情報"), cfgPath))
        g_companies.AddObject(e.key, ListValue::Text(e.value));
    G_NoEntryList = SortedList();
    for (const CfgEntry& e : ReadCfgSection(QStringLiteral("登録不可番号"), cfgPath))
        G_NoEntryList.Add(e.value);
}

const CStringList& PrefixTable() { return g_prefixes; }
const CStringList& CompanyTable() { return g_companies; }
const QString& FreeRingProcedure() { return g_freeRing; }
const QString& ToneModemProcedure() { return g_toneModem; }
