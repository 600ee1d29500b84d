/*
 * Provides the storage for the shared lookup lists declared in the header.
 */
#include "encoding/LookupLists.h"

CStringList G_CenterList;
CStringList G_CenterNotes;
CStringList G_AnswerList;
CStringList G_AnswerNotes;
CStringList G_NoEntryList;
