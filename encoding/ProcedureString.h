#pragma once
// Procedure strings: the dial characters and commands a device runs for a destination.
//   "0"-"9" "*" "#" ","  dial (a pause for ",")     "D0" "D1" "D2"  wait 1, 5, 10 s
//   "D4" on line  "D5" wait for on line  "D6" wait for a ring  "D7" disconnect
//   "D8" send the message  "D9" send the destination's number   "E" stored only
#include "util/StringList.h"

#include <QString>
#include <cstdint>

// Clears the list, unsorted, and fills it with the explanation items of the string:
//   "A" + dial characters, "T" + seconds, "N" (D4), "O" (D5), "R" (D6), "F" (D7), "M" (D8),
//   "S" (D9). Each item carries the integer 1. The walk stops at "F".
void ParseProcedure(StringList& list, const QString& text);
// The string begins with "D9".
bool IsD9Procedure(const QString& text);
// Position in a procedure list (mail centres or answering services: name -> procedure, entry 0
// the user's own), from 1 on, of the first entry whose procedure equals the text exactly; 0
// when none does.
int16_t ProcedureIndexOf(const StringList& list, const QString& text);
