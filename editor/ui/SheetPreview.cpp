#include "editor/ui/SheetPreview.h"

#include "editor/ui/SheetDocument.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrintPreviewDialog>
#include <QPrinter>

void ShowSheetPreview(const SettingsSheet& sheet, QWidget* parent) {
    // Laid out once: the preview and whatever the printer makes of it are the PDF's pages.
    const SheetLayout layout = LayOutSettingsSheet(sheet);
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setDocName(sheet.title);
    QPrintPreviewDialog preview(&printer, parent);
    preview.setWindowTitle(QStringLiteral("印刷プレビュー - ") + sheet.title);
    preview.setAccessibleName(QStringLiteral("印刷プレビュー"));
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [&layout](QPrinter* p) { PrintSettingsSheet(layout, *p); });
    preview.exec();
}
