#pragma once
// The destination lookup lists, read from DEFAULT.CFG. The mail-centre and answering-service
// lists (with their descriptions) and the non-registrable numbers are the application-wide
// lists of encoding/LookupLists.h; the prefix and company tables and the two fixed procedures
// are held here.
#include "settings/ProgramData.h"
#include "util/CStringList.h"

#include <QString>
#include <cstdint>

// Mail-centre and answering-service lists with their descriptions, for the device type.
// Read at window start and on every type change; each read replaces the lists.
void ReadTypeLookupLists(int16_t deviceType, const QString& cfgPath = DefaultCfgPath());
// Prefix table, company table and non-registrable numbers; read once at window start.
void ReadFixedLookupLists(const QString& cfgPath = DefaultCfgPath());

// Prefix table: leading digits of a number -> company name (sorted).
const CStringList& PrefixTable();
// Company table: company name -> name of a mail-centre entry (sorted).
const CStringList& CompanyTable();
// The two fixed procedures of the current type ("" when missing); read with the type lists.
const QString& FreeRingProcedure();
const QString& ToneModemProcedure();
