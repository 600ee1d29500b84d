#pragma once
// The start of the desktop program: the checks, the type choice (or a file given on the
// command line), the hidden trace window.
#include "platform/ui/MainWindowApi.h"
#include "settings/ProgramDataCheck.h"

#include <QString>
#include <optional>

class MainWindow;

struct StartOptions {
    QString file;           // settings file from the command line; empty = type choice
    MainWindowHooks hooks;  // how the main window opens the wizard, port dialog, line monitor
                            // (the about box, when not given, is this program's own)
    // DEFAULT.CFG as ReadStartupData() read it while the program started; none = read it now.
    std::optional<ProgramDataLoad> startupData;
};

// False when a required file is missing (the reason has been shown; no window is open and the
// program should end at once). Otherwise the first window is shown.
bool StartProgram(const StartOptions& options = {});
// Opens the main window with new settings of the type (it deletes itself when closed).
MainWindow* ShowMainWindow(int16_t deviceType);
// The main window while it exists.
MainWindow* MainWindowIfOpen();
