#pragma once
// The destination lookup lists of the main window, taken from the program data. The
// mail-centre and answering-service lists (with their descriptions) and the non-registrable
// numbers are the lists of encoding/LookupLists.h (entry 0 of a procedure list carries the
// procedure being edited); the prefix and company tables and the two fixed procedures are held
// here.
#include "settings/ProgramData.h"
#include "util/CStringList.h"

#include <QString>
#include <cstdint>

// Mail-centre and answering-service lists with their descriptions and the fixed procedures of
// the device type. Taken at window start and on every type change; each replaces the lists.
void SelectTypeLookupLists(int16_t deviceType, const ProgramData& data = TheProgramData());
// Prefix table, company table and non-registrable numbers; taken once at window start.
void SelectFixedLookupLists(const ProgramData& data = TheProgramData());

// Prefix table: leading digits of a number -> company name (sorted).
const CStringList& PrefixTable();
// Company table: company name -> name of a mail-centre entry (sorted).
const CStringList& CompanyTable();
// The two fixed procedures of the current type ("" when missing); taken with the type lists.
const QString& FreeRingProcedure();
const QString& ToneModemProcedure();
