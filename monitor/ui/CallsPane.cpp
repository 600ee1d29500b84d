/*
 * Feeds lines to the call tracker and shows the resulting calls in a table and a timeline. New
 * lines go through AddLinesAt to AdvanceTo, which arms the timer for the open call's deadline, and
 * on to Changed, which shows the changes now or leaves them to tmrShow. ShowChanges compares the
 * tracker's revision with the one last shown and updates both views together. Recorded sessions
 * skip the timers, and saving lays out the picture from the timeline view and writes it as SVG or
 * PNG.
 */
#include "monitor/ui/CallsPane.h"

#include "monitor/CallTimeline.h"
#include "monitor/ui/CallTimelineView.h"
#include "platform/UiServices.h"
#include "platform/ui/Accessibility.h"
#include "util/FsPath.h"

#include <QBuffer>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A call's row: the open one is filled again with each line, a finished one once.
void FillRow(QTableWidget* table, int row, const Call& call) {
    const QStringList columns = CallColumns(call);
    for (int c = 0; c < columns.size(); ++c) {
        QTableWidgetItem* item = table->item(row, c);
        if (!item) {
            item = new QTableWidgetItem;
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            if (c >= 1 && c <= 2) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table->setItem(row, c, item);
        }
        QString text = columns[c];
        if (c == 0) text = text.mid(11);  // the time of day; the date is in the tooltip
        if (c == 4 && text == QStringLiteral("-")) text.clear();
        // An unchanged cell is left alone, so refilling the open call's row with each line doesn't
        // make the table signal and repaint for nothing.
        if (item->text() != text) item->setText(text);
        if (c == 0) item->setToolTip(columns[c]);
    }
}

}  // namespace

CallsPane::CallsPane(QWidget* parent) : CallsPane(SessionClock().NowMs(), parent) {}

CallsPane::CallsPane(int64_t sessionStartMs, QWidget* parent) : QGroupBox(QStringLiteral("通話"), parent) {
    setObjectName(QStringLiteral("fraCalls"));
    // Set before the timeline view exists, since its layout counts time from this start.
    tracker_.SetSessionStart(sessionStartMs);

    lstCalls = new QTableWidget(0, 6, this);
    lstCalls->setObjectName(QStringLiteral("lstCalls"));
    lstCalls->setHorizontalHeaderLabels(CallColumnTitles());
    lstCalls->verticalHeader()->setVisible(false);
    lstCalls->verticalHeader()->setDefaultSectionSize(lstCalls->fontMetrics().height() + 4);
    lstCalls->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstCalls->setSelectionMode(QAbstractItemView::SingleSelection);
    lstCalls->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab then leaves the table for the timeline instead of stepping through the cells.
    lstCalls->setTabKeyNavigation(false);
    lstCalls->setWordWrap(false);
    lstCalls->horizontalHeader()->setStretchLastSection(true);
    // Widths for the first five columns; the sixth stretches over what is left.
    const int widths[] = {64, 50, 84, 50, 96};
    for (int c = 0; c < 5; ++c) lstCalls->setColumnWidth(c, widths[c]);
    SetAccessible(lstCalls, QStringLiteral("通話の一覧"),
                  QStringLiteral("1通話1行: 開始、時間 (秒)、呼出音の回数、話中音、受信した数字、終了"));

    picCalls = new CallTimelineView(tracker_, this);
    picCalls->setObjectName(QStringLiteral("picCalls"));
    SetAccessible(picCalls, QStringLiteral("通話のタイムライン"),
                  QStringLiteral("1通話1行、横軸は監視開始からの秒数。ホイールか + と - で拡大縮小、"
                                 "三角は呼出音、線と数字は受信した数字、ひし形は話中音、丸は着信、四角は通知"));

    cmdSaveCalls = new QPushButton(QStringLiteral("保存..."), this);
    cmdSaveCalls->setObjectName(QStringLiteral("cmdSaveCalls"));
    SetAccessible(cmdSaveCalls, cmdSaveCalls->text());
    SetTip(cmdSaveCalls, QStringLiteral("タイムラインを PNG か SVG の画像に保存します"));
    connect(cmdSaveCalls, &QPushButton::clicked, this, &CallsPane::SavePicture);

    lblCallsWarning = new QLabel(this);
    lblCallsWarning->setObjectName(QStringLiteral("lblCallsWarning"));
    lblCallsWarning->setWordWrap(true);
    lblCallsWarning->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    lblCallsWarning->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 6);
    layout->setSpacing(4);
    layout->addWidget(lblCallsWarning);
    layout->addWidget(lstCalls, 2);
    layout->addWidget(picCalls, 3);
    layout->addWidget(cmdSaveCalls, 0, Qt::AlignRight);
    setTabOrder(lstCalls, picCalls);
    setTabOrder(picCalls, cmdSaveCalls);

    connect(lstCalls, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int, int) {
                // The row is -1 when no cell is current. Table rows and the tracker's calls share
                // their order, so the row serves as the call's index.
                if (row >= 0) picCalls->ShowRow(row);
            });

    tmrQuiet = new QTimer(this);
    tmrQuiet->setObjectName(QStringLiteral("tmrQuiet"));
    tmrQuiet->setSingleShot(true);
    // Reads the clock when it fires instead of assuming the deadline: a timer that was cut short
    // finds the call still open and is armed again.
    connect(tmrQuiet, &QTimer::timeout, this, [this] { AdvanceTo(clock_.NowMs()); });
    tmrShow = new QTimer(this);
    tmrShow->setObjectName(QStringLiteral("tmrShow"));
    tmrShow->setSingleShot(true);
    connect(tmrShow, &QTimer::timeout, this, &CallsPane::ShowChanges);
}

void CallsPane::AddLines(const QStringList& lines) { AddLinesAt(lines, clock_.NowMs()); }

// Each line is fed with its recorded time, and Finish closes what is still open. Calling
// ShowChanges directly shows it all at once, without AdvanceTo arming a timer against the present
// clock.
void CallsPane::ShowRecorded(const std::vector<SessionLine>& lines) {
    for (const SessionLine& line : lines) tracker_.Feed(line.line, line.ms);
    tracker_.Finish();
    ShowChanges();
}

void CallsPane::ShowWarning(const QString& text) {
    lblCallsWarning->setText(text);
    lblCallsWarning->setAccessibleName(text);
    lblCallsWarning->setVisible(!text.isEmpty());
}

// The lines of one batch share the time ms, and the deadline is worked out once, after the last of
// them.
void CallsPane::AddLinesAt(const QStringList& lines, int64_t ms) {
    for (const QString& line : lines) tracker_.Feed(line, ms);
    AdvanceTo(ms);
}

void CallsPane::AdvanceTo(int64_t ms) {
    tracker_.Advance(ms);
    // Starting a running timer restarts it, so a moved deadline replaces the old one. A deadline
    // of 12000 at ms 9500 waits 2500; one already past waits 0 and fires from the event loop. The
    // cap of a day keeps the value within int.
    if (const std::optional<int64_t> deadline = tracker_.QuietDeadline())
        tmrQuiet->start(int(std::clamp<int64_t>(*deadline - ms, 0, 24 * 3600 * 1000)));
    else
        tmrQuiet->stop();
    Changed();
}

void CallsPane::Changed() {
    // While tmrShow runs, later changes need nothing more: ShowChanges reads the tracker's state
    // when it fires and so covers them all.
    if (tracker_.Revision() == shownRevision_ || tmrShow->isActive()) return;
    // The clock isn't valid before the first showing, so that one happens at once. After a showing
    // 200 ms ago, the next waits another 300.
    if (sinceShown_.isValid() && sinceShown_.elapsed() < kShowMs) {
        tmrShow->start(int(kShowMs - sinceShown_.elapsed()));
        return;
    }
    ShowChanges();
}

void CallsPane::ShowChanges() {
    // Stopped here too, because a direct call may come while it is pending and would otherwise be
    // followed by a needless second one.
    tmrShow->stop();
    sinceShown_.start();
    if (tracker_.Revision() == shownRevision_) return;
    shownRevision_ = tracker_.Revision();
    SyncRows();
    picCalls->Refresh();
}

void CallsPane::SyncRows() {
    QScrollBar* bar = lstCalls->verticalScrollBar();
    // Taken before rows are removed or added, since both change the bar's maximum.
    const bool follow = bar->value() >= bar->maximum();
    const int drop = tracker_.DroppedCalls() - droppedRows_;
    // Removing from the top, instead of refilling every row, keeps the remaining rows and the
    // selection with their calls.
    for (int k = 0; k < drop && lstCalls->rowCount() > 0; ++k) lstCalls->removeRow(0);
    droppedRows_ = tracker_.DroppedCalls();
    finalRows_ = std::max(0, finalRows_ - drop);
    const std::vector<const Call*> calls = tracker_.Calls();
    // Compared after the removal, so a dropped call made up for by a new one still counts as
    // added: 5 rows less 1 against 5 calls.
    const bool added = lstCalls->rowCount() != int(calls.size());
    if (added) lstCalls->setRowCount(int(calls.size()));
    // A call that ended since the last pass still lies at or after finalRows_, so it is filled one
    // last time with its end before the count moves past it.
    for (int r = finalRows_; r < int(calls.size()); ++r) FillRow(lstCalls, r, *calls[size_t(r)]);
    finalRows_ = int(tracker_.Finished().size());
    if (follow && added) lstCalls->scrollToBottom();
}

// The picture is built in memory first, so a failed PNG leaves the file at path untouched. reason
// is written without a check on failure and must not be null.
bool CallsPane::WritePicture(const QString& path, QString* reason) const {
    const TimelinePicture picture = picCalls->Picture();
    QByteArray bytes;
    // The name alone decides: x.SVG gives SVG, while any other ending, or none, gives PNG data.
    if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        bytes = TimelineSvg(picture, QStringLiteral("通話"));
    } else {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!TimelineImage(picture).save(&buffer, "PNG")) {
            *reason = QStringLiteral("画像を作れませんでした");
            return false;
        }
    }
    int err = 0;
    if (fspath::ReplaceFile(path, bytes, &err) != fspath::Replace::Done) {
        *reason = fspath::ErrorText(err);
        return false;
    }
    return true;
}

void CallsPane::SavePicture() {
    FileDialogRequest request;
    request.save = true;
    request.title = QStringLiteral("通話の図を保存");
    request.filter = QStringLiteral("PNG 画像 (*.png)|*.png|SVG 画像 (*.svg)|*.svg");
    request.fileName = QStringLiteral("通話.png");
    request.defaultExt = QStringLiteral("png");
    const std::optional<QString> path = Ui().FileDialog(request);
    // A cancelled dialog ends quietly, without a message.
    if (!path || path->isEmpty()) return;
    QString reason;
    // The path alone is passed on, so the format follows the file's name, not the filter picked in
    // the dialog.
    if (!WritePicture(*path, &reason))
        Ui().MessageBox(QStringLiteral("通話の図を保存"),
                        QStringLiteral("%1 を保存できませんでした（%2）。").arg(*path, reason), MsgIcon::Exclamation,
                        MsgButtons::Ok);
}
