#pragma once
// The program's one version number (the project version of the build).
#include <QString>

struct ProgramVersion {
    int major = 0;
    int minor = 0;
    int revision = 0;
};

ProgramVersion ProgramVersionNumber();
// "1.0.4": major, minor and revision as plain decimal numbers.
QString ProgramVersionString();
// The about box's line: "Version " + ProgramVersionString().
QString AboutVersionText();
// The about box's maker notice.
QString AboutMakerNotice();
