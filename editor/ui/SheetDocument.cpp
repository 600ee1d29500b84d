/*
 * Turns a settings sheet into HTML, lets QTextDocument lay it out and paints the pages on a paged
 * device. Each section becomes an optional heading, an optional table and paragraphs, with the
 * sheet's texts escaped on the way. FillSheetDocument prepares font, wrapping and styles before it
 * sets the HTML, PrintSettingsSheet fits that document to the device's pixels and adds the page
 * numbers, and SettingsSheetPdf sends the same drawing into a byte array.
 */
#include "editor/ui/SheetDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFont>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPagedPaintDevice>
#include <QPdfWriter>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextFrameFormat>
#include <QTextOption>

namespace {

// Escaping comes first, so that the inserted tags survive it: "a<b", a line break and "c" become
// "a&lt;b<br>c".
QString Escaped(const QString& text) {
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return html;
}

// A width of 30 gives the attribute width="30%"; zero or less gives none and leaves the column to
// the layout. An empty cell gets a non-breaking space so that it keeps its height.
QString Cell(const QString& tag, const QString& text, int width, bool writeIn) {
    const QString attributes = width > 0 ? QStringLiteral(" width=\"%1%\"").arg(width) : QString();
    // A blank to fill in by hand is three lines high.
    const QString body = writeIn && text.isEmpty() ? QStringLiteral("&nbsp;<br>&nbsp;<br>&nbsp;")
                         : text.isEmpty()          ? QStringLiteral("&nbsp;")
                                                   : Escaped(text);
    // The three values are put in by one call, so a "%2" inside a cell's own text is not taken for
    // a place to fill.
    return QStringLiteral("<%1%2>%3</%1>").arg(tag, attributes, body);
}

QString SectionHtml(const SheetSection& s) {
    QString html;
    if (!s.heading.isEmpty()) html += QStringLiteral("<h3>") + Escaped(s.heading) + QStringLiteral("</h3>");
    // A section without columns gets no table, even if it has rows.
    if (!s.columns.isEmpty()) {
        html += QStringLiteral("<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"3\" "
                               "style=\"border-collapse: collapse; border-color: #000000;\">");
        html += QStringLiteral("<tr bgcolor=\"#e8e8e8\">");
        for (qsizetype c = 0; c < s.columns.size(); ++c) {
            // The list of widths may be shorter than the columns; a column beyond its end gets 0,
            // meaning no fixed width.
            const int width = c < qsizetype(s.widths.size()) ? s.widths[size_t(c)] : 0;
            html += Cell(QStringLiteral("th"), s.columns.at(c), width, false);
        }
        html += QStringLiteral("</tr>");
        for (const QStringList& row : s.rows) {
            html += QStringLiteral("<tr>");
            // Data cells pass width 0, as the header row already sets the columns.
            for (const QString& cell : row) html += Cell(QStringLiteral("td"), cell, 0, s.writeIn);
            html += QStringLiteral("</tr>");
        }
        html += QStringLiteral("</table>");
    }
    for (const QString& line : s.lines) html += QStringLiteral("<p>") + Escaped(line) + QStringLiteral("</p>");
    return html;
}

}  // namespace

void FillSheetDocument(const SettingsSheet& sheet, QTextDocument& document) {
    QFont font(QStringLiteral("IPAPGothic"));
    font.setPointSizeF(9);
    document.setDefaultFont(font);
    // Long texts without blanks (numbers, procedures, half-width kana) break anywhere rather
    // than run out of their cell.
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(option);
    // The default style sheet affects only HTML that is set afterwards, so it has to come before
    // setHtml.
    document.setDefaultStyleSheet(QStringLiteral("h1 { font-size: 15pt; } h3 { font-size: 11pt; margin-top: 10px; "
                                                 "margin-bottom: 3px; } p { margin-top: 2px; margin-bottom: 2px; } "
                                                 "th { font-weight: bold; text-align: left; }"));
    QString html = QStringLiteral("<html><body><h1>") + Escaped(sheet.title) + QStringLiteral("</h1>");
    for (const SheetSection& s : sheet.sections) html += SectionHtml(s);
    html += QStringLiteral("</body></html>");
    document.setHtml(html);
}

// The page layout is set before the painter starts, so that the first page already has the right
// size and margins.
void PrintSettingsSheet(const SettingsSheet& sheet, QPagedPaintDevice& device) {
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 12, 15, 12),
                                     QPageLayout::Millimeter));
    QTextDocument document;
    FillSheetDocument(sheet, document);
    QPainter painter(&device);
    if (!painter.isActive()) return;
    // Laid out for the device: its resolution turns points into pixels.
    document.documentLayout()->setPaintDevice(&device);
    QTextFrameFormat root = document.rootFrame()->frameFormat();
    // The device's page margins already give the border, so the document's own margin is removed
    // and its text fills the whole paint area.
    root.setMargin(0);
    document.rootFrame()->setFrameFormat(root);
    const QRect body = device.pageLayout().paintRectPixels(device.logicalDpiY());
    const QFont footFont = document.defaultFont();
    // Two text lines are kept free for the foot. If the paint area is 3000 pixels high and a line
    // is 40, the foot takes 80 and each page of text gets 2920.
    const int footHeight = QFontMetrics(footFont, &device).height() * 2;
    const QSizeF pageSize(body.width(), body.height() - footHeight);
    // The page size decides where the document breaks, so pageCount is read after it, and after
    // the paint device and margin are in place.
    document.setPageSize(pageSize);

    const int pages = document.pageCount();
    for (int page = 0; page < pages; ++page) {
        // The device starts with its first page open; asking for a new one only between pages
        // avoids a blank sheet.
        if (page > 0) device.newPage();
        painter.save();
        const QRectF visible(0, page * pageSize.height(), pageSize.width(), pageSize.height());
        // The document is one tall strip. With pages of 2920 pixels the third starts at 5840, and
        // shifting the painter up by that much brings it to the top of the paper.
        painter.translate(0, -visible.top());
        painter.setClipRect(visible);
        QAbstractTextDocumentLayout::PaintContext context;
        // A line that starts right at the page's end belongs to the next page only (the
        // layout draws a line whose top equals the clip's bottom).
        context.clip = visible.adjusted(0, 0, 0, -1);
        document.documentLayout()->draw(&painter, context);
        // Undoes the shift and the clip, which would otherwise misplace or cut off the page
        // number.
        painter.restore();
        painter.setFont(footFont);
        painter.drawText(QRectF(0, body.height() - footHeight, body.width(), footHeight), Qt::AlignRight | Qt::AlignBottom,
                         QStringLiteral("%1 / %2").arg(page + 1).arg(pages));
    }
}

QByteArray SettingsSheetPdf(const SettingsSheet& sheet) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) return {};
    {
        QPdfWriter writer(&buffer);
        // The resolution is set before drawing because the layout is measured in device pixels:
        // the 180 mm between the side margins are about 2126 pixels at 300 dots per inch.
        writer.setResolution(300);
        writer.setCreator(QStringLiteral("kv500"));
        writer.setTitle(sheet.title);
        PrintSettingsSheet(sheet, writer);
    }
    // The inner block has ended the writer by now, so nothing writes to the buffer after it is
    // closed.
    buffer.close();
    return bytes;
}
