#pragma once
// The settings sheet an installer hands over for a site: what it says, section by section, apart
// from how it is drawn (the print preview and the PDF draw the same pages).
#include "settings/SettingsRecord.h"
#include "util/StringList.h"

class ProgramData;

#include <QDate>
#include <QString>
#include <QStringList>
#include <vector>

struct SheetColumn {
    QString title;
    QString shortTitle;          // the window's short name, used where the column is narrow
    bool fixedPitch = false;     // values in the fixed-pitch font (numbers, procedures, messages)
    bool wrapsAnywhere = false;  // a long value wraps between any two characters, else between phrases
    bool stretches = false;      // takes the width the table has to spare
    int maxChars = 0;            // a value wider than this many half-width characters wraps (0: none)
};

struct SheetSection {
    QString heading;
    std::vector<SheetColumn> columns;  // empty for a section of lines only
    std::vector<QStringList> rows;     // as many cells as columns
    QStringList lines;                 // paragraphs after the table
    bool writeIn = false;              // blank cells to be filled in by hand
    bool keepTogether = false;         // never split over two pages
};

struct SettingsSheet {
    QString title;
    // The head of every page.
    QString deviceType;   // "Kavrin 500D（携帯電話タイプ）"
    QString fileName;     // the settings file's name, "(無題)" when untitled
    QString idCode;       // the identification code, "（なし）" when empty
    QString date;         // "2027年1月2日"
    QString firmVersion;  // empty when the device has not been talked to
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
