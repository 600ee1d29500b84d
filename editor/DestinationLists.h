#pragma once
// The destination lookup lists of the destinations page and its procedure editors, taken from
// the program data: the mail-centre and answering-service lists with their descriptions and the
// fixed procedures of the device type (entry 0 of a procedure list carries the procedure being
// edited), and the prefix table, company table and non-registrable numbers of the data.
#include "settings/ProgramData.h"
#include "util/StringList.h"

#include <QString>
#include <cstdint>

class DestinationLists {
public:
    // The lists of the type; data outlives the lists.
    DestinationLists(const ProgramData& data, int16_t deviceType) : data_(&data), type_(data.TypeLists(deviceType)) {}
    // The lists of another type (a type change, a file of the other type): replaces the type's
    // lists, entry 0 included.
    void SelectType(int16_t deviceType) { type_ = data_->TypeLists(deviceType); }

    TypeLookupLists& Type() { return type_; }
    const TypeLookupLists& Type() const { return type_; }
    // Prefix table: leading digits of a number -> company name (sorted).
    const StringList& Prefixes() const { return data_->Prefixes(); }
    // Company table: company name -> name of a mail-centre entry (sorted).
    const StringList& Companies() const { return data_->Companies(); }
    // Numbers that may not be registered (sorted).
    const StringList& NoEntry() const { return data_->NoEntry(); }

private:
    const ProgramData* data_;
    TypeLookupLists type_;
};
