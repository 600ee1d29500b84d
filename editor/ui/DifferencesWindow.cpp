/*
 * Shows the outcome of a settings comparison in a dialog, either as a three-column list of the
 * differing fields or as one line saying that both sides match. The constructor uses the whole
 * result at once: it makes the text for the clipboard, fills the labels and the list, and sizes
 * the dialog by the number of differences. Nothing is read from the comparison afterwards, so it
 * may go away while the window is open. ShowCompareWindow is the modeless entry, and copying by
 * button or by key ends in CopyList.
 */
#include "editor/ui/DifferencesWindow.h"

#include "platform/ui/Accessibility.h"
#include "platform/ui/Fonts.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QKeyEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

DifferencesWindow::DifferencesWindow(const SettingsComparison& result, const QString& fileName, const QString& device,
                       QWidget* parent, const CompareSides& sides)
    : QDialog(parent), text_(ComparisonText(result, sides.whenEqual)) {
    setObjectName(QStringLiteral("frmCompare"));
    setWindowTitle(sides.title);
    setFont(WinFont(QStringLiteral("ＭＳ Ｐゴシック"), 9));

    // One arg call with four strings replaces the markers in a single pass, so a percent sign
    // followed by a digit in the file name stays as it is. Chained calls would take it for another
    // marker.
    lblFile_ = new QLabel(QStringLiteral("%3: %1\n%4: %2")
                              .arg(fileName.isEmpty() ? QStringLiteral("(無題)") : fileName, device, sides.a, sides.b),
                          this);
    lblFile_->setObjectName(QStringLiteral("lblFile"));
    lblFile_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    const size_t count = result.differences.size();
    // arg fills the lowest-numbered marker first: with 3 differences the count takes %1, and the
    // second call then puts sides.a in %2 and sides.b in %3.
    lblResult_ = new QLabel(count == 0 ? sides.whenEqual
                                       : QStringLiteral("%1 個の項目が%2と%3で異なります。").arg(count).arg(sides.a, sides.b),
                            this);
    lblResult_->setObjectName(QStringLiteral("lblResult"));

    lstDifferences_ = new QTreeWidget(this);
    lstDifferences_->setObjectName(QStringLiteral("lstDifferences"));
    lstDifferences_->setColumnCount(3);
    lstDifferences_->setHeaderLabels({QStringLiteral("項目"), sides.a + QStringLiteral("の値"), sides.b + QStringLiteral("の値")});
    lstDifferences_->setRootIsDecorated(false);
    lstDifferences_->setAlternatingRowColors(true);
    lstDifferences_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (const SettingsDifference& d : result.differences)
        new QTreeWidgetItem(lstDifferences_, QStringList{d.field, d.a, d.b});
    lstDifferences_->header()->setStretchLastSection(true);
    lstDifferences_->header()->resizeSection(0, Twips(3600));
    lstDifferences_->header()->resizeSection(1, Twips(3000));
    lstDifferences_->setHidden(count == 0);
    SetAccessible(lstDifferences_, QStringLiteral("違いの一覧"));
    SetTip(lstDifferences_, QStringLiteral("%1と%2で値が異なる項目です。Ctrl+C で一覧をコピーします。").arg(sides.a, sides.b));

    cmdCopy_ = new QPushButton(QStringLiteral("コピー"), this);
    cmdCopy_->setObjectName(QStringLiteral("cmdCopy"));
    SetAccessible(cmdCopy_, cmdCopy_->text());
    SetTip(cmdCopy_, QStringLiteral("一覧を文字列 (項目、%1の値、%2の値をタブ区切り) でクリップボードにコピーします (Ctrl+C)").arg(sides.a, sides.b));
    cmdClose_ = new QPushButton(QStringLiteral("閉じる"), this);
    cmdClose_->setObjectName(QStringLiteral("cmdClose"));
    cmdClose_->setDefault(true);
    SetAccessible(cmdClose_, cmdClose_->text());
    SetTip(cmdClose_, QStringLiteral("このウィンドウを閉じて設定画面に戻ります"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdCopy_);
    buttons->addSpacing(Twips(120));
    buttons->addWidget(cmdClose_);
    auto* body = new QVBoxLayout(this);
    body->setContentsMargins(Twips(240), Twips(180), Twips(240), Twips(180));
    body->setSpacing(Twips(150));
    body->addWidget(lblFile_);
    body->addWidget(lblResult_);
    body->addWidget(lstDifferences_, 1);
    // The hidden list takes no room in the layout, so this stretch absorbs the spare height and
    // keeps the buttons at the bottom.
    if (count == 0) body->addStretch(1);
    body->addLayout(buttons);
    resize(Twips(10200), count == 0 ? Twips(2400) : Twips(6000));

    connect(cmdCopy_, &QPushButton::clicked, this, &DifferencesWindow::CopyList);
    connect(cmdClose_, &QPushButton::clicked, this, &QDialog::close);
    // Ctrl+C wherever the focus is; the list would otherwise copy only its current cell.
    for (QWidget* w : std::initializer_list<QWidget*>{this, lstDifferences_, cmdCopy_, cmdClose_}) w->installEventFilter(this);
}

bool DifferencesWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        CopyList();
        // Consuming the key press stops the list's own copy from running afterwards and
        // overwriting the clipboard text.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void DifferencesWindow::CopyList() {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text_);
}

DifferencesWindow* ShowCompareWindow(const SettingsComparison& result, const QString& fileName, const QString& device,
                              QWidget* parent, const CompareSides& sides) {
    auto* w = new DifferencesWindow(result, fileName, device, parent, sides);
    // The window frees itself on close, so the returned pointer is valid only until then; a caller
    // that keeps it needs a guarded pointer.
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}
