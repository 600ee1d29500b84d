#pragma once
// Lookup lists of destinations for the current device type, copied from the program data by the
// main window (editor/DestinationLists.h); entry 0 of a procedure list carries the procedure
// being edited.
#include "util/CStringList.h"

extern CStringList G_CenterList;   // mail centres: name -> procedure string; entry 0 "(ユーザー設定)"
extern CStringList G_CenterNotes;  // mail-centre name -> description
extern CStringList G_AnswerList;   // answering services: name -> procedure string; entry 0 "(ユーザー設定)"
extern CStringList G_AnswerNotes;  // answering-service name -> description
extern CStringList G_NoEntryList;  // numbers that may not be registered (sorted)
