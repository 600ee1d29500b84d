#pragma once
// Application-wide lookup lists of destinations, filled from DEFAULT.CFG by the main window.
#include "util/CStringList.h"

extern CStringList G_CenterList;   // mail centres: name -> procedure string; entry 0 "(ユーザー設定)"
extern CStringList G_CenterNotes;  // mail-centre name -> description
extern CStringList G_AnswerList;   // answering services: name -> procedure string; entry 0 "(ユーザー設定)"
extern CStringList G_AnswerNotes;  // answering-service name -> description
extern CStringList G_NoEntryList;  // numbers that may not be registered (sorted)
