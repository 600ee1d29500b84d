#pragma once
// Whether DEFAULT.CFG can serve the program, checked on the one reading of it at start. A file
// that lacks what the program cannot work without (the code tables, and for the window the
// character-limit table) is refused like a missing one; the lists are allowed to be missing.
#include "settings/ProgramData.h"

#include <QString>

enum class ProgramDataNeed {
    CodeTables,  // the two message code tables (the command-line conversions)
    Everything,  // code tables and the character-limit table (the window)
};

struct ProgramDataLoad {
    ProgramData data;  // what was read (the empty data when refused)
    // Empty when the file can serve; else the reason in Japanese, naming the file by its path
    // ("... が見つかりません。", "... を読めません。", "... は空です。",
    // "... の行が CR LF で区切られていません。", "... に [section] がないか、空です。").
    QString problem;
    // Everything only: the centre, answering-service and procedure sections that are missing or
    // empty, as one line ("... に [a]、[b] がないか、空です。…"); empty when all are there.
    QString warning;
};

// Reads and parses the file once.
ProgramDataLoad LoadCheckedProgramData(ProgramDataNeed need = ProgramDataNeed::Everything,
                                       const QString& path = DefaultCfgPath());
// The problem alone.
QString ProgramDataProblem(ProgramDataNeed need = ProgramDataNeed::Everything, const QString& path = DefaultCfgPath());
