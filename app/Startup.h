#pragma once
// Start-up of the desktop program without its windows: the command line, the required files
// beside the program and the texts of the type choice.
#include "settings/ProgramDataCheck.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// What the command line asks for. "kv500 [FILE.INI]", "--help", "--version".
struct StartArgs {
    enum class Action { Run, Help, Version, Usage };
    Action action = Action::Run;
    QString file;     // settings file to open at start; empty = type choice
    QString problem;  // Usage: what was wrong
};
StartArgs ParseStartArgs(const QStringList& args);  // without the program name
QString StartHelpText();

// Why the program cannot start: the line for SYSTEM.LOG (with its source and line) and the
// text of the box titled StartupRefusalTitle().
struct StartupRefusal {
    QString logText;
    QString boxText;
    QString source;
    int line = 0;
};
QString StartupRefusalTitle();
// The checks before any window: DEFAULT.CFG (a file, not a folder) read once into the program
// data of the run (a file without its lists is taken, with one warning line in SYSTEM.LOG), and
// the three step pictures. None when everything is there. read: DEFAULT.CFG as ReadStartupData()
// found it a moment before, when the program read it on a thread of its own.
std::optional<StartupRefusal> CheckStartupFiles(std::optional<ProgramDataLoad> read = std::nullopt);
// The reading of DEFAULT.CFG that the checks make: files only, no log, any thread.
ProgramDataLoad ReadStartupData();

// Texts of the type choice.
QString SelTypeCaption();
QString SelTypeMessage();
QString SelTypeButtonCaption(int16_t deviceType);
QString SelTypeHint(int16_t deviceType);
QString SelTypeExitCaption();
