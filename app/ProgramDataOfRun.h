#pragma once
// The program data of the run: the programs read DEFAULT.CFG once at start and hand what they
// read down to the windows and commands as a parameter; only the programs' start and their
// commands (app/) ask for it here.
#include "settings/ProgramData.h"

#include <QString>

// The empty data until the program sets it. A reference stays valid until the next
// SetProgramData (tests set one per case).
const ProgramData& TheProgramData();
void SetProgramData(ProgramData data);
// Reads the file and makes it the program data of the run.
void LoadProgramData(const QString& path = DefaultCfgPath());
