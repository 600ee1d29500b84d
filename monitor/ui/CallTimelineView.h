#pragma once
// The calls' timeline in the line monitor: the shapes of monitor/CallTimeline painted in a
// scrolling view. The wheel zooms about the pointer (+ and - too), the scroll bars and arrow
// keys move; the axis stays at the top and the row labels at the left. While the view shows
// the latest calls it follows them as they come. Hovering a mark or a bar shows its events.
#include "monitor/CallTimeline.h"
#include "monitor/CallTracker.h"

#include <QAbstractScrollArea>
#include <QImage>

#include <deque>
#include <vector>

class QPainter;

// Paints items (in their order) as the SVG writer draws them.
void PaintTimelineItems(QPainter& painter, const std::vector<TimelineItem>& items,
                        TimelineItem::Layer only, const QRectF& visible);
// The whole picture as an image.
QImage TimelineImage(const TimelinePicture& picture);

class CallTimelineView : public QAbstractScrollArea {
public:
    explicit CallTimelineView(const CallTracker& tracker, QWidget* parent = nullptr);

    // The tracker's calls changed: lays out what changed and paints again.
    void Refresh();
    double Scale() const { return scale_; }
    // Zooms by factor about the viewport's x (-1: its middle).
    void Zoom(double factor, int anchorX = -1);
    // Scrolls so that the row of call index (in the tracker's Calls()) is in view.
    void ShowRow(int index);
    // The picture as the view shows it, whole (its scale; a narrower one when it would be very wide).
    TimelinePicture Picture() const;
    // What hovering at a point of the viewport shows; empty for nothing.
    QString TextAt(QPoint viewportPoint) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    TimelineLayout Layout() const;
    void UpdateRanges(bool follow);

    const CallTracker& tracker_;
    double scale_ = kTimelineDefaultScale;
    // The shapes of each call's row, laid out as the first row (painted moved down to their own):
    // the oldest calls that the tracker lets go are taken off the top without laying out the rest.
    std::deque<std::vector<TimelineItem>> rows_;
    size_t finalRows_ = 0;       // rows of finished calls laid out at this scale
    int dropped_ = 0;            // the tracker's dropped calls when they were laid out
    double width_ = 0, height_ = 0;
};
