#pragma once
// The settings sheet an installer files for a site: what it says, section by section, apart
// from how it is drawn (the print preview and the PDF draw the same description).
#include "settings/SettingsRecord.h"
#include "util/CStringList.h"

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

// The sheet of a record. The lookup lists of the record's type must have been read (mail
// centres and answering services are named from them); noEntryList is the validation's list
// of numbers that may not be registered.
SettingsSheet MakeSettingsSheet(const SettingsRecord& record, const SheetSource& source, const CStringList& noEntryList);
