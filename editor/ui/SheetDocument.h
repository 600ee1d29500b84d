#pragma once
// Drawing of the settings sheet on A4 pages. The pages are laid out once, in twips and with the
// fonts' unhinted metrics, whatever device they go to: the print preview and the PDF show the
// same lines on the same pages. Needs a QGuiApplication (fonts).
#include "editor/SettingsSheet.h"

#include <QByteArray>
#include <QRectF>
#include <QString>
#include <vector>

class QPagedPaintDevice;

enum class SheetFont : unsigned char { Text, Bold, Fixed, Heading, Title, Small };

// One thing drawn on a page: a text (its baseline's left end at rect's bottom left), a frame, a
// grey fill or a horizontal rule. Positions in twips from the top left of the printable area.
struct SheetItem {
    enum Kind : unsigned char { Text, Frame, Fill, Rule } kind = Text;
    SheetFont font = SheetFont::Text;
    QRectF rect;
    QString text;
};

struct SheetLayout {
    std::vector<std::vector<SheetItem>> pages;
    double scale = 1;              // of the fonts: below 1 when the sheet was set tighter to fit
    QStringList missingGlyphs;     // characters the fonts cannot draw, as U+XXXX (drawn as 〓)
    int PageCount() const { return int(pages.size()); }
};

// The sheet set on A4 portrait: every page headed with the device type, identification code,
// file name, date and "n / m"; tables with columns sized from their contents; a value longer
// than its cell shortened with its length noted. At most two pages while the sheet's content
// allows it.
SheetLayout LayOutSettingsSheet(const SettingsSheet& sheet);
// Sets the device to A4 portrait with the sheet's margins and draws the pages on it.
void PrintSettingsSheet(const SheetLayout& layout, QPagedPaintDevice& device);
// The sheet as PDF bytes (fonts embedded, text selectable); empty when drawing failed.
QByteArray SettingsSheetPdf(const SettingsSheet& sheet);
