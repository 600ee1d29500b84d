#pragma once
// The print preview of the settings sheet (print, or save as PDF through the printer choice).
#include "editor/SettingsSheet.h"

class QWidget;

// Opens the preview over parent and returns when it is closed.
void ShowSheetPreview(const SettingsSheet& sheet, QWidget* parent);
