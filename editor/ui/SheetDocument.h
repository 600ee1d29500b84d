#pragma once
// Drawing of the settings sheet on A4 pages: the print preview's printer and a PDF draw the
// same document. Needs a QGuiApplication (fonts).
#include "editor/SettingsSheet.h"

#include <QByteArray>

class QPagedPaintDevice;
class QTextDocument;

// The sheet as a text document (tables, wrapped cells), in the Japanese font of the windows.
void FillSheetDocument(const SettingsSheet& sheet, QTextDocument& document);
// Sets the device to A4 portrait with the sheet's margins and draws the sheet on it, page
// numbers at the foot.
void PrintSettingsSheet(const SettingsSheet& sheet, QPagedPaintDevice& device);
// The sheet as PDF bytes (fonts embedded, text selectable); empty when drawing failed.
QByteArray SettingsSheetPdf(const SettingsSheet& sheet);
