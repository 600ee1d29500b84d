#pragma once
// The line monitor's 通話 pane: the calls the lines make (monitor/CallTracker), as a list
// (開始, 時間, 呼出音の回数, 話中音, 受信した数字, 終了) and as a timeline, with 保存... for the
// picture (PNG or SVG). It is fed the lines the monitor shows; a call gone quiet ends at its
// deadline (one single-shot timer while a call is open, nothing while none is). On a busy line
// the list and the timeline show the changes at most every kShowMs: the first change after a
// pause at once, the ones after it together when that time is up.
#include "monitor/CallTracker.h"

#include <QElapsedTimer>
#include <QGroupBox>

class CallTimelineView;
class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;

class CallsPane : public QGroupBox {
public:
    // A live session's pane: its time starts now.
    explicit CallsPane(QWidget* parent = nullptr);
    // A recorded session's pane: its time starts at sessionStartMs; ShowRecorded fills it.
    CallsPane(int64_t sessionStartMs, QWidget* parent);

    // The lines of a recorded session with their times: the session is over, nothing waits.
    void ShowRecorded(const std::vector<SessionLine>& lines);
    // A warning about the session under the list (the register cannot record it).
    void ShowWarning(const QString& text);

    // Lines as the monitor shows them, arrived now.
    void AddLines(const QStringList& lines);
    // The same at a time of the caller's (tests).
    void AddLinesAt(const QStringList& lines, int64_t ms);
    // The time has come to ms: a call quiet too long ends.
    void AdvanceTo(int64_t ms);
    // Shows what changed at once (tmrShow calls it; tests may too).
    void ShowChanges();
    // 保存...: asks for the file and writes the picture.
    void SavePicture();
    // Writes the picture: SVG for a name ending in .svg, PNG otherwise. False with reason.
    bool WritePicture(const QString& path, QString* reason) const;

    const CallTracker& Tracker() const { return tracker_; }

    QTableWidget* lstCalls = nullptr;
    CallTimelineView* picCalls = nullptr;
    QPushButton* cmdSaveCalls = nullptr;
    QLabel* lblCallsWarning = nullptr;
    QTimer* tmrQuiet = nullptr;
    QTimer* tmrShow = nullptr;

    static constexpr int kShowMs = 500;

private:
    void Changed();
    void SyncRows();

    SessionClock clock_;
    CallTracker tracker_;
    uint64_t shownRevision_ = 0;
    QElapsedTimer sinceShown_;
    int finalRows_ = 0;     // rows of finished calls, filled for good
    int droppedRows_ = 0;   // the tracker's dropped calls, removed from the top
};
