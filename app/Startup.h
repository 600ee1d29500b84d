#pragma once
// Start-up of the desktop program without its windows: the command line, the required files
// beside the program and the texts of the type choice.
#include <QString>
#include <QStringList>
#include <cstdint>

// What the command line asks for. "kv500 [FILE.INI]", "--help", "--version".
struct StartArgs {
    enum class Action { Run, Help, Version, Usage };
    Action action = Action::Run;
    QString file;     // settings file to open at start; empty = type choice
    QString problem;  // Usage: what was wrong
};
StartArgs ParseStartArgs(const QStringList& args);  // without the program name
QString StartHelpText();

// The checks before any window: closing flag cleared, hourglass on, G_FileName emptied,
// DEFAULT.CFG (a file, not a folder) read once into the program data of the run (a file
// without its lists is taken, with one warning line in SYSTEM.LOG), the three step pictures. On failure
// the hourglass is off, the reason is in SYSTEM.LOG, the box has been shown, G_Closing is set
// and the result is false. On success the hourglass is still on; the caller turns it off once
// its first window is up.
bool RunStartupChecks();

// Texts of the type choice.
QString SelTypeCaption();
QString SelTypeMessage();
QString SelTypeButtonCaption(int16_t deviceType);
QString SelTypeHint(int16_t deviceType);
QString SelTypeExitCaption();
