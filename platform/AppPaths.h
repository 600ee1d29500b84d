#pragma once
// Where the program lives. "The program's folder" is the folder of the running executable,
// never the current directory.
#include <QString>

// Folder of the running executable, without a trailing separator.
QString ProgramFolder();
// File name of the executable without extension ("kv500"); names the preferences file.
QString ProgramBaseName();
// ProgramFolder() + "/" + name.
QString ProgramFile(const QString& name);
// The program data file beside the program: ProgramFile("DEFAULT.CFG").
QString DefaultCfgPath();

// Overrides, for tests and for companion programs that share the main program's files.
void SetProgramFolder(const QString& folder);   // empty restores the executable's folder
void SetProgramBaseName(const QString& name);   // empty restores the executable's name
