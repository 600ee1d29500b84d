#pragma once
// Rules of the procedure-string editors: the command help, the explanation lines of a
// procedure, which texts the editors accept and when the outside-line button works.
#include <QString>
#include <QStringList>
#include <cstdint>

inline constexpr int kMaxProcedureLength = 50;

// The eleven lines of the command help ("0～9*#…文字そのものをダイヤルします." ...).
const QStringList& ProcedureCommandHelp();
// The explanation of a procedure, one line per item ("123,,をダイヤル", "16秒待つ", ...).
QStringList ExplanationLines(const QString& procedure);
// At most 50 characters, each one of "0"-"9" "*" "#" "," "D" "E" (the empty text qualifies).
bool IsAcceptableProcedure(const QString& text);
// The mail-centre editor's outside-line button: A type, and the text does not begin with "D9".
bool CenterOuterEnabled(int16_t deviceType, const QString& text);
