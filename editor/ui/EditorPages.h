#pragma once
// The three pages of the main window: destinations, overall operation, message texts.
#include "editor/ui/EditorPage.h"

class ProgramData;

// Creates the page of a tab (1 destinations, 2 operation, 3 messages) filling its container, to
// which it belongs; data is the program data of the run.
EditorPage* CreateEditorPage(int tab, EditorHost& host, SettingsDocument& document, const ProgramData& data,
                             QWidget* container);
