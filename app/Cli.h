#pragma once
// kv500cli: the program's conversions without a window.
//   image FILE.INI                                   image of a settings file, in hexadecimal
//   check FILE.INI                                   the errors that would stop a transfer
//   decode IMAGE.BIN --type A|D -o FILE.INI [--force] raw image to a settings file
//   encode [--free] [--ext] [--kuten] TEXT           message text to dial characters
//   decode-message DIGITS                            dial characters to message text
//   procedure TEXT                                   explanation items of a procedure string
//   monitor [--port COMn] [--calls]                  line events, explained, until Ctrl+C
//   calls LOG [-o CALLS.svg [--force]]               the calls of a monitor session's lines
//   write FILE.INI [--port P] [--ignore-errors]      check the settings and write them to a device
//   read --type A|D [--port P] -o FILE.INI [--force] read a device into a settings file
//   diff A.INI B.INI [--all] [--type A|D]            differences as the device would hold them
//   sheet FILE.INI -o SHEET.pdf [--force] [--type A|D] the settings sheet as PDF
// Results go to out (UTF-8), errors in Japanese to err. Message boxes of the logic are printed
// to err and get the cautious answer (No / Cancel).
#include <QByteArray>
#include <QStringList>
#include <QTextStream>

inline constexpr int kCliOk = 0;
inline constexpr int kCliError = 1;
inline constexpr int kCliUsage = 2;
inline constexpr int kCliUnencodable = 3;  // encode: a character had no coding
inline constexpr int kCliInterrupted = 130;  // write / read: ended by Ctrl+C

struct SettingsSheet;
// Draws a settings sheet as PDF bytes (empty on failure). The drawing needs Qt Gui, which the
// command line's core does not use: the program installs it before RunCli.
using SheetPdfMaker = QByteArray (*)(const SettingsSheet& sheet);
void SetSheetPdfMaker(SheetPdfMaker maker);

// Runs one command; args without the program name. DEFAULT.CFG is taken from ProgramFolder().
int RunCli(const QStringList& args, QTextStream& out, QTextStream& err);
