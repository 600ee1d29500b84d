#pragma once
// Whether DEFAULT.CFG can serve the program: a file that lacks its code tables or lists is
// refused at start like a missing one, instead of leaving the tables silently empty.
#include "settings/ProgramData.h"

#include <QString>

enum class ProgramDataNeed {
    CodeTables,  // the two message code tables (the command-line conversions)
    Everything,  // code tables, character-limit table, destination lists, fixed procedures (the window)
};

// Empty when the file has what is needed; else the reason in Japanese, naming the file by its path
// ("... が見つかりません。", "... を読めません。", "... は空です。", "... の行が CR LF で区切られていません。",
// "... に [section] がないか、空です。").
QString ProgramDataProblem(ProgramDataNeed need = ProgramDataNeed::Everything, const QString& path = DefaultCfgPath());
