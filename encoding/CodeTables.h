#pragma once
// The device's character code tables: the free-message and the extended free-message table,
// read once from DEFAULT.CFG and searched (binary search) afterwards.
#include "util/CStringList.h"

#include <QChar>
#include <QString>

// Sorted, case-sensitive, Duplicates = 2. Filled by LoadCodeTables, read only afterwards.
extern CStringList G_FreeCodeByChar;  // input character -> code (text)
extern CStringList G_FreeTextByCode;  // code -> display form
extern CStringList G_ExtCodeByChar;
extern CStringList G_ExtTextByCode;

inline const QString kFreeCodeSection = QStringLiteral("フリーメッセージコード");
inline const QString kExtCodeSection = QStringLiteral("拡張フリーメッセージコード");

// Builds the four tables from DEFAULT.CFG. A missing file or section leaves its tables empty.
void LoadCodeTables();

// Code of the character in the free-message table, or empty when it has none; display gets
// that code's display form (empty with no code). A character is looked up by its CP932 form:
// one without a CP932 form has no code.
QString FreeCodeOf(QChar ch, QString* display = nullptr);
// The same for the extended table.
QString ExtCodeOf(QChar ch, QString* display = nullptr);

// Display form of a code in a text-by-code table; empty when the code is not there.
QString CodeDisplayText(const CStringList& textByCode, const QString& code);
