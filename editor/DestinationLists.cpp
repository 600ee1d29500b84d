/*
 * Loads the lookup lists from the program data into globals. The accessors return references to
 * those globals, so a reference kept by a caller shows the new content after the next Select call.
 * Both Select functions must run before the lists are used.
 */
#include "editor/DestinationLists.h"

#include "encoding/LookupLists.h"

namespace {

CStringList g_prefixes;
CStringList g_companies;
FixedProcedures g_fixed;

}  // namespace

void SelectTypeLookupLists(int16_t deviceType, const ProgramData& data) {
    const TypeLookupLists& lists = data.TypeLists(deviceType);
    G_CenterList = lists.centers;
    G_CenterNotes = lists.centerNotes;
    G_AnswerList = lists.answers;
    G_AnswerNotes = lists.answerNotes;
    g_fixed = lists.fixed;
}

void SelectFixedLookupLists(const ProgramData& data) {
    g_prefixes = data.Prefixes();
    g_companies = data.Companies();
    G_NoEntryList = data.NoEntry();
}

const CStringList& PrefixTable() { return g_prefixes; }
const CStringList& CompanyTable() { return g_companies; }
const QString& FreeRingProcedure() { return g_fixed.freeRing; }
const QString& ToneModemProcedure() { return g_fixed.toneModem; }
