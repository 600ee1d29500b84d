#pragma once
// The device's character code tables: the free-message and the extended free-message table,
// built from DEFAULT.CFG when the program data is read and searched (binary search) afterwards.
#include "util/StringList.h"

#include <QChar>
#include <QString>

class IniFile;

inline const QString kFreeCodeSection = QStringLiteral("フリーメッセージコード");
inline const QString kExtCodeSection = QStringLiteral("拡張フリーメッセージコード");

// One table: sorted, case-sensitive, Duplicates = 2.
struct CodeTable {
    StringList codeByChar;  // input character -> code (text)
    StringList textByCode;  // code -> display form
};
// The table of one section of a read INI file; empty when the section is missing.
CodeTable BuildCodeTable(const IniFile& ini, const QString& section);

// Code of the character in the table, or empty when it has none; display gets that code's
// display form (empty with no code). A character is looked up by its CP932 form: one without a
// CP932 form has no code.
QString CodeOf(const CodeTable& table, QChar ch, QString* display = nullptr);

// Display form of a code in a text-by-code table; empty when the code is not there.
QString CodeDisplayText(const StringList& textByCode, const QString& code);
