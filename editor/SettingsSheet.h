#pragma once
// The settings sheet an installer files for a site: what it says, section by section, apart
// from how it is drawn (the print preview and the PDF draw the same description).
#include "settings/SettingsRecord.h"
#include "util/CStringList.h"

class ProgramData;

#include <QDate>
#include <QString>
#include <QStringList>
#include <vector>

struct SheetSection {
    QString heading;
    QStringList columns;             // table head; empty for a section of lines only
    std::vector<int> widths;         // share of the width of each column, in per cent
    std::vector<QStringList> rows;   // as many cells as columns
    QStringList lines;               // paragraphs after the table
    bool writeIn = false;            // rows left blank to be filled in by hand
};

struct SettingsSheet {
    QString title;
    std::vector<SheetSection> sections;
    // Every text of the sheet in reading order, for a search or a test.
    QStringList Texts() const;
};

struct SheetSource {
    QString fileName;     // shown by its name; empty = untitled
    QDate date;           // the day the sheet is made
    QString firmVersion;  // "1.23"; empty when the device has not been talked to
};

// The sheet of a record, with the program data: the lookup lists of the record's type name the
// mail centres and answering services, the character-limit table the choice, the code tables
// and the non-registrable numbers serve the validation.
SettingsSheet MakeSettingsSheet(const SettingsRecord& record, const SheetSource& source, const ProgramData& data);
