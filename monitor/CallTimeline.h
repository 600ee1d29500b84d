#pragma once
// The picture of a session's calls on a time axis, as plain shapes: the window paints them,
// the command line and the window's 保存... write them as SVG. One row per call: a bar from its
// start to its end (filled when 通話中OFF closed it, an outline with a label when it ended
// otherwise), a triangle per ring, a line with its digit per digit, a diamond per busy tone, a
// circle for an incoming call, a small square per notice; the axis in seconds since the
// session started. Every mark has a shape or a label besides its colour (colours from the
// Okabe-Ito set, told apart by colour-blind readers too).
#include "monitor/CallTracker.h"

#include <QByteArray>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <vector>

struct TimelineItem {
    enum class Shape { Rect, Line, Triangle, Diamond, Circle, Square, Text };
    // Where it stays when the view scrolls: with the calls, at the top (the axis) or at the left
    // (the row labels), or in the top left corner. A picture written whole has them where the
    // layout put them. Painted in this order.
    enum class Layer { Calls, Axis, Labels, Corner };
    enum class Align { Left, Centre, Right };

    Shape shape = Shape::Rect;
    Layer layer = Layer::Calls;
    QRectF box;             // Rect: the box; Line: from its top left to its bottom right; marks:
                            // the square they are drawn in; Text: x and baseline in box.topLeft
    uint32_t stroke = 0;    // 0xRRGGBB
    uint32_t fill = 0;
    bool filled = false;
    bool dashed = false;
    double penWidth = 1.0;
    QString text;
    Align align = Align::Left;
    double fontPx = 11;
    int call = -1;          // index of the call in the calls laid out, -1 for none
    int event = -1;         // index of the event in the call, -1 for the call as a whole
};

struct TimelinePicture {
    double width = 0, height = 0;
    double axisHeight = 0, labelWidth = 0;  // the pinned parts
    std::vector<TimelineItem> items;
};

inline constexpr double kTimelineRowHeight = 36;
inline constexpr double kTimelineAxisHeight = 24;
inline constexpr double kTimelineLabelWidth = 118;
inline constexpr double kTimelineDefaultScale = 10;   // pixels per second
inline constexpr double kTimelineMinScale = 0.05;
inline constexpr double kTimelineMaxScale = 400;

// The scale a whole session is drawn in when no one zooms (the command line): the default, or
// less for a long session, so that the picture is at most about maxWidth wide.
double TimelineFitScale(int64_t spanMs, double maxWidth = 4000);

// Lays out the calls (in their order, one row each) of a session begun at sessionStartMs and
// seen up to lastMs, pxPerSecond pixels a second.
class TimelineLayout {
public:
    TimelineLayout(int64_t sessionStartMs, int64_t lastMs, double pxPerSecond);
    double X(int64_t ms) const;           // of a time
    int64_t TimeAt(double x) const;       // the time at x
    double RowTop(int row) const;
    double Width() const;
    double Height(int rows) const;
    // The shapes of one call in row (index: what the items name as their call).
    void AddCall(const Call& call, int row, int index, std::vector<TimelineItem>& items) const;
    // The axis, the grid and the label column; ticks only between fromX and toX.
    void AddAxis(int rows, std::vector<TimelineItem>& items, double fromX = 0, double toX = 1e15) const;

private:
    int64_t start_, last_;
    double scale_;
};

// The whole picture.
TimelinePicture LayOutTimeline(const std::vector<const Call*>& calls, int64_t sessionStartMs, int64_t lastMs,
                               double pxPerSecond);

// The picture as an SVG document (UTF-8): the same shapes, the texts in a Japanese font.
QByteArray TimelineSvg(const TimelinePicture& picture, const QString& title);

// What is under a point of the picture (the calls' layer): the mark nearest it within a few
// pixels, else the bar. call -1 for nothing.
struct TimelineHit {
    int call = -1;
    int event = -1;
};
TimelineHit HitTimeline(const std::vector<TimelineItem>& items, QPointF at);

// What hovering shows: the event and its time, or the call with every event (the first 40)
// and its times.
QString TimelineHitText(const Call& call, int event, int64_t sessionStartMs);
