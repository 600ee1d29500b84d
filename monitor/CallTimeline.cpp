/*
 * Turns calls into a flat list of shapes in pixel coordinates, writes such a list as SVG, and
 * finds and describes what lies under a point. LayOutTimeline goes through a TimelineLayout, which
 * maps times to x and rows to y: the axis is appended first, then the calls, and a stable sort by
 * layer makes the vector's order the painting order. TimelineSvg relies on that order, since it
 * writes the items as they come. Items carry the indexes of their call and event; HitTimeline
 * hands these back, and TimelineHitText words the matching call or event.
 */
#include "monitor/CallTimeline.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Okabe-Ito colours.
constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF, kGrid = 0xDDDDDD, kBlue = 0x0072B2, kSky = 0x56B4E9,
                   kOrange = 0xE69F00, kGreen = 0x009E73, kPurple = 0xCC79A7, kVermillion = 0xD55E00,
                   kYellow = 0xF0E442;
constexpr double kPad = 24;       // between the labels and time 0 (room for the axis label "0 秒")
constexpr double kEndRoom = 90;   // after the last time, for the end label

using Shape = TimelineItem::Shape;
using Layer = TimelineItem::Layer;
using Align = TimelineItem::Align;

// The square is centred on (cx, cy). The layer stays at its default, Calls, which HitTimeline
// requires of anything that can be hovered.
TimelineItem Mark(Shape shape, double cx, double cy, double size, uint32_t fill) {
    TimelineItem m;
    m.shape = shape;
    m.box = QRectF(cx - size / 2, cy - size / 2, size, size);
    m.stroke = kBlack;
    m.fill = fill;
    m.filled = true;
    return m;
}

// The box keeps the two end points as its corners and may have no width or height, as a vertical
// line does, so readers must use the corners and not test the box for containment.
TimelineItem Line(double x1, double y1, double x2, double y2, uint32_t stroke, double width, Layer layer = Layer::Calls) {
    TimelineItem l;
    l.shape = Shape::Line;
    l.layer = layer;
    l.box = QRectF(QPointF(x1, y1), QPointF(x2, y2));
    l.stroke = stroke;
    l.penWidth = width;
    return l;
}

// The box has no size, only a position, and the text's colour travels in stroke: TimelineSvg
// writes it as the fill of the text element.
TimelineItem Text(const QString& text, double x, double baseline, double px, Align align, Layer layer = Layer::Calls) {
    TimelineItem t;
    t.shape = Shape::Text;
    t.layer = layer;
    t.box = QRectF(x, baseline, 0, 0);
    t.text = text;
    t.fontPx = px;
    t.align = align;
    t.stroke = kBlack;
    return t;
}

// A pen width of 0 makes TimelineSvg leave out the stroke, so a background covers exactly its box.
TimelineItem Box(const QRectF& box, uint32_t fill, Layer layer) {
    TimelineItem r;
    r.shape = Shape::Rect;
    r.layer = layer;
    r.box = box;
    r.fill = r.stroke = fill;
    r.filled = true;
    r.penWidth = 0;
    return r;
}

QString EndLabel(CallEnd end) {
    switch (end) {
    case CallEnd::Open: return QStringLiteral("継続中");
    case CallEnd::LineOff: return QStringLiteral("OFF");
    case CallEnd::Quiet: return QStringLiteral("無音");
    case CallEnd::NextLineOn: return QStringLiteral("再ON");
    case CallEnd::SessionEnd: return QStringLiteral("監視終了");
    }
    return QString();
}

}  // namespace

// Spans under a second count as one second, which also avoids dividing by zero. With maxWidth
// 4000, 100 s allows 40 and gets the default 10; 1000 s gets 4; 100000 s would get 0.04 but is
// held at the minimum 0.05, so its time part is 5000 pixels wide. The label column and margins
// come on top of maxWidth.
double TimelineFitScale(int64_t spanMs, double maxWidth) {
    const double seconds = std::max<double>(double(spanMs) / 1000.0, 1.0);
    return std::clamp(std::min(kTimelineDefaultScale, maxWidth / seconds), kTimelineMinScale, kTimelineMaxScale);
}

// last_ is held at or after start_, so Width() is at least 118 + 24 + 90 = 232. The lower limit on
// the scale keeps the division in TimeAt away from zero.
TimelineLayout::TimelineLayout(int64_t sessionStartMs, int64_t lastMs, double pxPerSecond)
    : start_(sessionStartMs), last_(std::max(lastMs, sessionStartMs)),
      scale_(std::clamp(pxPerSecond, kTimelineMinScale, kTimelineMaxScale)) {}

// At scale 10, a time 5 s after the start lies at 118 + 24 + 50 = 192. Times before the start are
// not clamped and land left of 142.
double TimelineLayout::X(int64_t ms) const { return kTimelineLabelWidth + kPad + double(ms - start_) / 1000.0 * scale_; }

// Inverse of X, rounded to the nearest millisecond: at scale 10, x 192 gives the start plus 5000
// ms. Left of time 0 the result is before the start, so AddAxis clamps it itself.
int64_t TimelineLayout::TimeAt(double x) const {
    return start_ + int64_t(std::llround((x - kTimelineLabelWidth - kPad) / scale_ * 1000.0));
}

double TimelineLayout::RowTop(int row) const { return kTimelineAxisHeight + row * kTimelineRowHeight; }
double TimelineLayout::Width() const { return X(last_) + kEndRoom; }
// RowTop(rows) is the lower edge of the last row, so an empty picture still has the axis and the 8
// pixel margin.
double TimelineLayout::Height(int rows) const { return RowTop(rows) + 8; }

// Appends the row's label, the bar, its end and then the event marks. The y offsets are measured
// from the row's top and must fit in kTimelineRowHeight.
void TimelineLayout::AddCall(const Call& call, int row, int index, std::vector<TimelineItem>& items) const {
    const double top = RowTop(row);
    const double x0 = X(call.startMs);
    // An open call is drawn up to its last event instead of endMs. The 2 pixel minimum keeps a
    // call without length visible and the bar's width positive.
    const double x1 = std::max(X(call.end == CallEnd::Open ? call.lastEventMs : call.endMs), x0 + 2);

    // The label shows the wall clock (startClockMs) in local time, while positions come from
    // startMs. On the Labels layer it is passed over by HitTimeline despite its call index.
    TimelineItem label = Text(QStringLiteral("%1  %2").arg(call.number).arg(
                                  QDateTime::fromMSecsSinceEpoch(call.startClockMs).toString(QStringLiteral("HH:mm:ss"))),
                              6, top + 23, 11, Align::Left, Layer::Labels);
    label.call = index;
    items.push_back(label);

    // A rectangle on the Calls layer with a call but no event is what HitTimeline takes for the
    // bar.
    TimelineItem bar;
    bar.shape = Shape::Rect;
    bar.box = QRectF(x0, top + 13, x1 - x0, 12);
    bar.call = index;
    bar.filled = true;
    if (call.Closed()) {
        bar.fill = kSky;
        bar.stroke = kBlue;
    } else {
        bar.fill = kWhite;
        bar.stroke = kOrange;
        bar.dashed = true;
        bar.penWidth = 1.5;
    }
    items.push_back(bar);
    // This end line gets no call index, so hovering ignores it and finds the bar beneath.
    if (call.Closed()) items.push_back(Line(x1, top + 9, x1, top + 29, kBlack, 2.5));
    TimelineItem end = Text(EndLabel(call.end), x1 + 5, top + 23, 10, Align::Left);
    end.call = index;
    items.push_back(end);

    // Digits closer than their labels are wide share one label: "5*" at the first of them.
    constexpr double kDigitWidth = 7;
    // An index, not a pointer or reference, because later push_backs may move the vector's
    // storage. SIZE_MAX means no label yet.
    size_t digitLabel = SIZE_MAX;
    double digitLabelEnd = -1e300;
    for (size_t i = 0; i < call.events.size(); ++i) {
        const CallEvent& e = call.events[i];
        const double x = X(e.ms);
        // Tags the shape with its call and event, which is what lets HitTimeline report it as a
        // single event.
        auto add = [&](TimelineItem item) {
            item.call = index;
            item.event = int(i);
            items.push_back(std::move(item));
        };
        switch (e.role) {
        case LineEventRole::LineOn: add(Line(x, top + 9, x, top + 29, kBlack, 2.5)); break;
        case LineEventRole::Ringback: add(Mark(Shape::Triangle, x, top + 31, 8, kGreen)); break;
        case LineEventRole::Digit:
            add(Line(x, top + 11, x, top + 27, kPurple, 1.5));
            // Worked example: a digit at x 200 has a label from 196.5 to 203.5. The next at 205
            // would begin at 201.5, so it is appended and the end moves to 210.5. One at 230 would
            // begin at 226.5 and gets its own label. A shared label keeps the event of its first
            // digit, but each digit still has its own line to hover.
            if (digitLabel != SIZE_MAX && x - kDigitWidth / 2 < digitLabelEnd) {
                items[digitLabel].text += QLatin1Char(e.digit);
                digitLabelEnd += kDigitWidth;
            } else {
                // Read before add() pushes the text, so it is the index the label is about to get.
                digitLabel = items.size();
                digitLabelEnd = x + kDigitWidth / 2;
                add(Text(QString(QLatin1Char(e.digit)), x - kDigitWidth / 2, top + 10, 10, Align::Left));
            }
            break;
        case LineEventRole::Busy: add(Mark(Shape::Diamond, x, top + 19, 10, kVermillion)); break;
        case LineEventRole::Incoming: add(Mark(Shape::Circle, x, top + 19, 10, kBlue)); break;
        case LineEventRole::DialEnd: add(Line(x, top + 26, x, top + 35, kBlack, 1.5)); break;
        case LineEventRole::CallerNumber:
        case LineEventRole::Charge:
        case LineEventRole::ReasonCC:
        case LineEventRole::ReasonRT: add(Mark(Shape::Square, x, top + 31, 7, kYellow)); break;
        // Neither role gets a mark: a closed call already has its end line at x1.
        case LineEventRole::LineOff:
        case LineEventRole::Other: break;
        }
    }
}

// The step is the smallest one that puts ticks at least 70 pixels apart: at scale 10, 5 s gives 50
// and 10 s gives 100, so 10 is taken. Even the minimum scale is served by 1800 s (90 pixels), so
// the largest step is just a starting value.
void TimelineLayout::AddAxis(int rows, std::vector<TimelineItem>& items, double fromX, double toX) const {
    const double width = Width(), height = Height(rows);
    static const int kSteps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 14400, 28800, 86400};
    int step = kSteps[std::size(kSteps) - 1];
    for (int s : kSteps)
        if (s * scale_ >= 70) {
            step = s;
            break;
        }
    // The white boxes hide the calls and grid that pass under the pinned parts. Each is pushed
    // before the lines and texts of its layer, and the stable sort keeps it beneath them.
    items.push_back(Box(QRectF(0, 0, width, kTimelineAxisHeight), kWhite, Layer::Axis));
    items.push_back(Line(0, kTimelineAxisHeight - 0.5, width, kTimelineAxisHeight - 0.5, kBlack, 1, Layer::Axis));
    items.push_back(Box(QRectF(0, 0, kTimelineLabelWidth, height), kWhite, Layer::Labels));
    items.push_back(Line(kTimelineLabelWidth - 0.5, 0, kTimelineLabelWidth - 0.5, height, kBlack, 1, Layer::Labels));
    items.push_back(Box(QRectF(0, 0, kTimelineLabelWidth, kTimelineAxisHeight), kWhite, Layer::Corner));
    items.push_back(Text(QStringLiteral("通話  開始"), 6, kTimelineAxisHeight - 8, 11, Align::Left, Layer::Corner));
    // Begins 40 pixels early so that a label centred just outside the range is still drawn.
    // Integer division rounds down to a multiple of the step: at scale 10, step 10 and fromX 500,
    // x 460 is 31.8 s, so the first tick is 30.
    const int64_t first = std::max<int64_t>(0, TimeAt(fromX - 40) - start_) / 1000 / step * step;
    for (int64_t s = first;; s += step) {
        const double x = X(start_ + s * 1000);
        // The picture's width ends the loop when toX is left at its huge default.
        if (x > width || x > toX + 40) break;
        // The grid line is on the Calls layer so that it scrolls with the calls, and has no call
        // index, so it cannot be hit.
        items.push_back(Line(x, kTimelineAxisHeight, x, height, kGrid, 1));
        items.push_back(Line(x, kTimelineAxisHeight - 6, x, kTimelineAxisHeight, kBlack, 1, Layer::Axis));
        items.push_back(Text(QStringLiteral("%1 秒").arg(s), x, kTimelineAxisHeight - 9, 10, Align::Centre, Layer::Axis));
    }
}

TimelinePicture LayOutTimeline(const std::vector<const Call*>& calls, int64_t sessionStartMs, int64_t lastMs,
                               double pxPerSecond) {
    const TimelineLayout layout(sessionStartMs, lastMs, pxPerSecond);
    TimelinePicture picture;
    const int rows = int(calls.size());
    picture.width = layout.Width();
    picture.height = layout.Height(rows);
    picture.axisHeight = kTimelineAxisHeight;
    picture.labelWidth = kTimelineLabelWidth;
    // The axis must come before the calls: grid lines share their layer, and the stable sort then
    // leaves them underneath.
    layout.AddAxis(rows, picture.items);
    // Row and index are the same here, so an item's call is a position in calls. The pointers are
    // dereferenced and must not be null.
    for (int r = 0; r < rows; ++r) layout.AddCall(*calls[size_t(r)], r, r, picture.items);
    // In the order they are painted: the calls over the grid, then the pinned parts.
    std::stable_sort(picture.items.begin(), picture.items.end(),
                     [](const TimelineItem& a, const TimelineItem& b) { return a.layer < b.layer; });
    return picture;
}

// ---- SVG --------------------------------------------------------------------------------

namespace {

// Padded to six digits, so 0x0072B2 becomes "#0072B2" and keeps its leading zeros.
QString Colour(uint32_t rgb) { return QStringLiteral("#%1").arg(rgb, 6, 16, QLatin1Char('0')).toUpper(); }
// Rounds to two decimals and drops trailing zeros: 118.456 gives "118.46" and 24.0 gives "24".
// QString::number ignores the locale, so the decimal point is a dot as SVG needs.
QString Num(double v) { return QString::number(std::round(v * 100) / 100, 'g', 12); }

QString Escape(const QString& text) { return text.toHtmlEscaped(); }

QString Stroke(const TimelineItem& i) {
    QString s = QStringLiteral(" stroke=\"%1\" stroke-width=\"%2\"").arg(Colour(i.stroke), Num(i.penWidth));
    if (i.dashed) s += QStringLiteral(" stroke-dasharray=\"4 3\"");
    return s;
}

// "none" has to be written out, because SVG fills shapes black by default.
QString Fill(const TimelineItem& i) { return i.filled ? QStringLiteral(" fill=\"%1\"").arg(Colour(i.fill)) : QStringLiteral(" fill=\"none\""); }

}  // namespace

QByteArray TimelineSvg(const TimelinePicture& picture, const QString& title) {
    QString svg;
    svg += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    // Sizes are rounded up so that a fractional last pixel is not cut off.
    svg += QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\">\n")
               .arg(Num(std::ceil(picture.width)), Num(std::ceil(picture.height)));
    svg += QStringLiteral("<title>%1</title>\n").arg(Escape(title));
    svg += QStringLiteral("<rect width=\"100%\" height=\"100%\" fill=\"#FFFFFF\"/>\n");
    svg += QStringLiteral("<g font-family=\"IPAGothic, 'IPAexGothic', 'Noto Sans CJK JP', sans-serif\">\n");
    for (const TimelineItem& i : picture.items) {
        const QRectF& b = i.box;
        switch (i.shape) {
        case Shape::Rect: {
            // Sets call bars apart from the background boxes, which are rectangles too but have no
            // call.
            const bool bar = i.layer == Layer::Calls && i.call >= 0;
            svg += QStringLiteral("<rect%1 x=\"%2\" y=\"%3\" width=\"%4\" height=\"%5\"%6%7/>\n")
                       .arg(bar ? QStringLiteral(" class=\"bar\"") : QString(), Num(b.x()), Num(b.y()), Num(b.width()),
                            Num(b.height()), Fill(i), i.penWidth > 0 ? Stroke(i) : QString());
            break;
        }
        case Shape::Line:
            svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%4\"%5/>\n")
                       .arg(Num(b.left()), Num(b.top()), Num(b.right()), Num(b.bottom()), Stroke(i));
            break;
        case Shape::Triangle:
            svg += QStringLiteral("<polygon class=\"ring\" points=\"%1,%2 %3,%4 %5,%4\"%6%7/>\n")
                       .arg(Num(b.center().x()), Num(b.top()), Num(b.left()), Num(b.bottom()), Num(b.right()), Fill(i), Stroke(i));
            break;
        case Shape::Diamond:
            svg += QStringLiteral("<polygon class=\"busy\" points=\"%1,%2 %3,%4 %1,%5 %6,%4\"%7%8/>\n")
                       .arg(Num(b.center().x()), Num(b.top()), Num(b.right()), Num(b.center().y()), Num(b.bottom()),
                            Num(b.left()), Fill(i), Stroke(i));
            break;
        case Shape::Circle:
            svg += QStringLiteral("<circle class=\"incoming\" cx=\"%1\" cy=\"%2\" r=\"%3\"%4%5/>\n")
                       .arg(Num(b.center().x()), Num(b.center().y()), Num(b.width() / 2), Fill(i), Stroke(i));
            break;
        case Shape::Square:
            svg += QStringLiteral("<rect class=\"notice\" x=\"%1\" y=\"%2\" width=\"%3\" height=\"%3\"%4%5/>\n")
                       .arg(Num(b.x()), Num(b.y()), Num(b.width()), Fill(i), Stroke(i));
            break;
        case Shape::Text: {
            const QString anchor = i.align == Align::Left     ? QStringLiteral("start")
                                   : i.align == Align::Centre ? QStringLiteral("middle")
                                                              : QStringLiteral("end");
            // All values go into one arg() call, which replaces the places in a single pass, so a
            // "%1" inside the text is left as it is.
            svg += QStringLiteral("<text x=\"%1\" y=\"%2\" font-size=\"%3\" text-anchor=\"%4\" fill=\"%5\">%6</text>\n")
                       .arg(Num(b.x()), Num(b.y()), Num(i.fontPx), anchor, Colour(i.stroke), Escape(i.text));
            break;
        }
        }
    }
    svg += QStringLiteral("</g>\n</svg>\n");
    return svg.toUtf8();
}

// ---- hovering ---------------------------------------------------------------------------

TimelineHit HitTimeline(const std::vector<TimelineItem>& items, QPointF at) {
    TimelineHit hit;
    double best = 1e300;
    for (const TimelineItem& i : items) {
        if (i.call < 0 || i.layer != Layer::Calls) continue;
        if (i.event >= 0) {
            // Lines are caught within 4 pixels. Other marks add half their width, so a ring of
            // size 8 is caught within 8 pixels of its centre; a digit's text has no width and
            // keeps 4.
            double d, reach = 4;
            if (i.shape == Shape::Line) {  // to the nearest point of the line
                const QPointF a = i.box.topLeft(), b = i.box.bottomRight();
                const QPointF ab = b - a;
                const double len2 = QPointF::dotProduct(ab, ab);
                // k is the point's projection on the line as a fraction, held to 0..1 so that the
                // nearest point stays between the ends. A line without length uses its first end.
                const double k = len2 > 0 ? std::clamp(QPointF::dotProduct(at - a, ab) / len2, 0.0, 1.0) : 0.0;
                const QPointF n = a + ab * k;
                d = std::hypot(n.x() - at.x(), n.y() - at.y());
            } else {
                const QPointF c = i.box.center();
                d = std::hypot(c.x() - at.x(), c.y() - at.y());
                reach += i.box.width() / 2;
            }
            if (d <= reach && d < best) {
                best = d;
                hit = {i.call, i.event};
            }
        } else if (hit.call < 0 && i.shape == Shape::Rect && i.box.adjusted(-2, -2, 2, 2).contains(at)) {
            // best is left alone, so a mark later in the list still replaces the bar.
            hit = {i.call, -1};
        }
    }
    return hit;
}

// An event outside the call's list, -1 included, gives the text for the whole call.
QString TimelineHitText(const Call& call, int event, int64_t sessionStartMs) {
    auto since = [&](int64_t ms) {
        // Times before the session's start show as zero. The remainder is padded to three digits:
        // 5007 ms reads 5.007.
        const int64_t d = std::max<int64_t>(ms - sessionStartMs, 0);
        return QStringLiteral("%1.%2 秒").arg(d / 1000).arg(d % 1000, 3, 10, QLatin1Char('0'));
    };
    if (event >= 0 && event < int(call.events.size())) {
        const CallEvent& e = call.events[size_t(event)];
        // The event's own text is filled in last, so a "%" sequence in it cannot be taken for a
        // place still to be filled.
        return QStringLiteral("通話 %1  %2（開始から %3 秒）\n%4")
            .arg(call.number)
            .arg(since(e.ms))
            .arg(CallSecondsText(e.ms - call.startMs))
            .arg(e.text);
    }
    // Titles and values are paired by position, so CallColumnTitles must have an entry for each
    // column.
    const QStringList c = CallColumns(call);
    const QStringList t = CallColumnTitles();
    QStringList lines;
    lines << QStringLiteral("通話 %1  %2〜").arg(call.number).arg(since(call.startMs));
    for (int k = 0; k < c.size(); ++k) lines << t[k] + QStringLiteral(": ") + c[k];
    const int shown = std::min<int>(int(call.events.size()), 40);
    for (int k = 0; k < shown; ++k) lines << CallEventText(call.events[size_t(k)], call.startMs);
    // Counts the events past the first 40 plus those in eventsLeftOut: 45 events with 3 left out
    // give 5 + 3 = 8.
    const int more = int(call.events.size()) - shown + call.eventsLeftOut;
    if (more > 0) lines << QStringLiteral("…ほか %1 行").arg(more);
    if (call.timeWentBack) lines << QStringLiteral("（時刻が戻った行があります）");
    return lines.join(QLatin1Char('\n'));
}
