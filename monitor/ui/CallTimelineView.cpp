/*
 * Draws the laid-out shapes of the calls, either into a scrolling viewport or into a whole image.
 * Refresh turns the tracker's calls into one list of shapes per row and sizes the scroll bars;
 * paintEvent and TextAt then work from those lists without laying the rows out again. Each list
 * holds first-row coordinates, so painting moves the painter down to a row and hit testing moves
 * the point up. The owner has to call Refresh after the tracker changes, and Zoom does so itself
 * because every position depends on the scale.
 */
#include "monitor/ui/CallTimelineView.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// The alpha byte is forced to FF, since a plain 0xRRGGBB value would otherwise give a fully
// transparent colour.
QColor Rgb(uint32_t rgb) { return QColor(QRgb(0xFF000000u | rgb)); }

// Wider than this the picture that is saved is drawn narrower.
constexpr double kMaxPictureWidth = 16000;

}  // namespace

// Runs through the list once per layer, so a caller stacks layers by calling it again. visible is
// in the items' own coordinates, before the painter's translation.
void PaintTimelineItems(QPainter& painter, const std::vector<TimelineItem>& items, TimelineItem::Layer only,
                        const QRectF& visible) {
    using Shape = TimelineItem::Shape;
    QFont font = painter.font();
    int fontPx = -1;
    for (const TimelineItem& i : items) {
        if (i.layer != only) continue;
        const QRectF& b = i.box;
        // A line's box may run backwards or have no height, and an empty rectangle intersects
        // nothing; normalizing and widening by 3 keeps such lines, and the pen's width at the
        // edges.
        if (i.shape != Shape::Text && !b.normalized().adjusted(-3, -3, 3, 3).intersects(visible)) continue;
        // A text's box gives its baseline and anchor, not its extent, so the glyphs reach up by
        // fontPx. Its width isn't measured yet, hence the wide margins of 200 and 400 at the
        // sides.
        if (i.shape == Shape::Text &&
            (b.y() < visible.top() - 2 || b.y() - i.fontPx > visible.bottom() || b.x() > visible.right() + 200 ||
             b.x() < visible.left() - 400))
            continue;
        QPen pen(Rgb(i.stroke), i.penWidth);
        // Qt counts dashes in pen widths, so dividing gives 4 pixels on and 3 off at different
        // widths: a pen of 2 gets the pattern 2, 1.5. The floor of 0.5 prevents a division by
        // zero.
        if (i.dashed) pen.setDashPattern({4 / std::max(i.penWidth, 0.5), 3 / std::max(i.penWidth, 0.5)});
        // A QPen of width 0 would still draw a one-pixel outline, so no width has to mean no pen.
        painter.setPen(i.penWidth > 0 ? pen : Qt::NoPen);
        painter.setBrush(i.filled ? QBrush(Rgb(i.fill)) : Qt::NoBrush);
        // Bars, lines and texts on whole pixels; the marks smooth.
        const bool smooth = i.shape == Shape::Triangle || i.shape == Shape::Diamond || i.shape == Shape::Circle;
        painter.setRenderHint(QPainter::Antialiasing, smooth);
        switch (i.shape) {
        case Shape::Rect: painter.drawRect(b); break;
        case Shape::Line: painter.drawLine(b.topLeft(), b.bottomRight()); break;
        case Shape::Triangle: {
            const QPointF p[] = {{b.center().x(), b.top()}, b.bottomLeft(), b.bottomRight()};
            painter.drawPolygon(p, 3);
            break;
        }
        case Shape::Diamond: {
            const QPointF p[] = {{b.center().x(), b.top()}, {b.right(), b.center().y()}, {b.center().x(), b.bottom()},
                                 {b.left(), b.center().y()}};
            painter.drawPolygon(p, 4);
            break;
        }
        case Shape::Circle: painter.drawEllipse(b); break;
        case Shape::Square: painter.drawRect(b); break;
        case Shape::Text: {
            // The font is changed just when the rounded size differs from the last text's; -1 at
            // the start makes the first text set it.
            if (const int px = int(std::lround(i.fontPx)); px != fontPx) {
                fontPx = px;
                font.setPixelSize(px);
                painter.setFont(font);
            }
            // Text is drawn with the pen, so this replaces the pen chosen above, which is NoPen
            // for an item of width 0.
            painter.setPen(Rgb(i.stroke));
            const double w = painter.fontMetrics().horizontalAdvance(i.text);
            const double x = i.align == TimelineItem::Align::Left     ? b.x()
                             : i.align == TimelineItem::Align::Centre ? b.x() - w / 2
                                                                      : b.x() - w;
            painter.drawText(QPointF(x, b.y()), i.text);
            break;
        }
        }
    }
}

// Paints the layers in the same order as paintEvent, but without scrolling, so the axis and labels
// stay at their places in the picture. The fill comes first because a new QImage has undefined
// pixels.
QImage TimelineImage(const TimelinePicture& picture) {
    QImage image(int(std::ceil(picture.width)), int(std::ceil(picture.height)), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const QRectF all(0, 0, picture.width, picture.height);
    for (auto layer : {TimelineItem::Layer::Calls, TimelineItem::Layer::Axis, TimelineItem::Layer::Labels,
                       TimelineItem::Layer::Corner})
        PaintTimelineItems(painter, picture.items, layer, all);
    return image;
}

CallTimelineView::CallTimelineView(const CallTracker& tracker, QWidget* parent)
    : QAbstractScrollArea(parent), tracker_(tracker) {
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Qt then skips clearing the viewport, which obliges paintEvent to fill all of it.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setMouseTracking(false);
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(int(kTimelineRowHeight));
}

TimelineLayout CallTimelineView::Layout() const {
    return TimelineLayout(tracker_.SessionStartMs(), tracker_.LastMs(), scale_);
}

// Brings rows_ in step with the tracker, laying out again just the rows from finalRows_ on. With 4
// finished rows and an open one, suppose the open call ends, a new one starts and the oldest is
// dropped: one row is popped, finalRows_ becomes 3, rows 3 and 4 are laid out, and finalRows_ ends
// at 4. This relies on Calls() listing the finished calls first.
void CallTimelineView::Refresh() {
    const std::vector<const Call*> calls = tracker_.Calls();
    const size_t drop = size_t(tracker_.DroppedCalls() - dropped_);  // the rows move up
    for (size_t k = 0; k < drop && !rows_.empty(); ++k) rows_.pop_front();
    finalRows_ = finalRows_ > drop ? finalRows_ - drop : 0;
    dropped_ = tracker_.DroppedCalls();
    const TimelineLayout layout = Layout();
    rows_.resize(calls.size());
    for (size_t r = finalRows_; r < calls.size(); ++r) {
        rows_[r].clear();
        layout.AddCall(*calls[r], 0, 0, rows_[r]);
    }
    finalRows_ = tracker_.Finished().size();
    width_ = layout.Width();
    height_ = layout.Height(int(calls.size()));
    UpdateRanges(true);
    viewport()->update();
}

void CallTimelineView::UpdateRanges(bool follow) {
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    // Read before the ranges change, as a larger maximum would make a view at its end look
    // scrolled back. An empty view has 0 for both value and maximum, so it counts as at the end
    // and follows from the first call.
    const bool atEndH = h->value() >= h->maximum();
    const bool atEndV = v->value() >= v->maximum();
    h->setPageStep(viewport()->width());
    v->setPageStep(viewport()->height());
    h->setRange(0, std::max(0, int(std::ceil(width_)) - viewport()->width()));
    v->setRange(0, std::max(0, int(std::ceil(height_)) - viewport()->height()));
    if (follow && atEndH) h->setValue(h->maximum());
    if (follow && atEndV) v->setValue(v->maximum());
}

void CallTimelineView::Zoom(double factor, int anchorX) {
    const double next = std::clamp(scale_ * factor, kTimelineMinScale, kTimelineMaxScale);
    if (next == scale_) return;
    if (anchorX < 0) anchorX = viewport()->width() / 2;
    // The time under the anchor has to be taken at the old scale; the last line brings the same
    // time back under anchorX at the new one.
    const int64_t at = Layout().TimeAt(horizontalScrollBar()->value() + anchorX);
    scale_ = next;
    rows_.clear();
    finalRows_ = 0;
    Refresh();
    // Comes after Refresh, which sets the new range; before it, the bar would cut the value to the
    // old maximum. Near either end the bar still limits it, and the anchor may shift.
    horizontalScrollBar()->setValue(int(std::lround(Layout().X(at))) - anchorX);
}

void CallTimelineView::ShowRow(int index) {
    const TimelineLayout layout = Layout();
    // With the bar at this value the row lies just below the axis, which covers the top of the
    // viewport.
    const int top = int(layout.RowTop(index) - kTimelineAxisHeight);
    QScrollBar* v = verticalScrollBar();
    if (top < v->value() || top + kTimelineRowHeight + kTimelineAxisHeight > v->value() + viewport()->height())
        v->setValue(top);
    const std::vector<const Call*> calls = tracker_.Calls();
    if (index >= 0 && size_t(index) < calls.size()) {
        // Puts the call's start 20 pixels to the right of the label column, which covers the
        // viewport's left edge.
        const int x = int(layout.X(calls[size_t(index)]->startMs)) - int(kTimelineLabelWidth) - 20;
        QScrollBar* h = horizontalScrollBar();
        if (x < h->value() || x > h->value() + viewport()->width() - int(kTimelineLabelWidth)) h->setValue(x);
    }
}

// Lays the calls out afresh instead of using rows_, so it shows the tracker as it is now. A
// reduced scale applies to the picture alone; the view keeps its own.
TimelinePicture CallTimelineView::Picture() const {
    double scale = scale_;
    const int64_t span = tracker_.LastMs() - tracker_.SessionStartMs();
    if (Layout().Width() > kMaxPictureWidth) scale = TimelineFitScale(span, kMaxPictureWidth);
    return LayOutTimeline(tracker_.Calls(), tracker_.SessionStartMs(), tracker_.LastMs(), scale);
}

void CallTimelineView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), Qt::white);
    const double hx = horizontalScrollBar()->value(), vy = verticalScrollBar()->value();
    const QRectF seen(hx, vy, viewport()->width(), viewport()->height());
    const TimelineLayout layout = Layout();
    std::vector<TimelineItem> axis;
    layout.AddAxis(int(rows_.size()), axis, hx, hx + viewport()->width());

    // The bounds leave out the axis height and may take in a row too many, whose shapes are then
    // skipped one by one. With no rows lastRow is -1 and the loops don't run.
    const int firstRow = std::max(0, int((vy - kTimelineRowHeight) / kTimelineRowHeight));
    const int lastRow = std::min(int(rows_.size()) - 1, int((vy + viewport()->height()) / kTimelineRowHeight));
    using Layer = TimelineItem::Layer;
    painter.save();
    painter.translate(-hx, -vy);
    PaintTimelineItems(painter, axis, Layer::Calls, seen);  // the grid
    for (int r = firstRow; r <= lastRow; ++r) {
        const double down = r * kTimelineRowHeight;
        painter.translate(0, down);
        // The painter moves down by the row's offset, so the visible area moves up by the same
        // amount to stay in the row's coordinates.
        PaintTimelineItems(painter, rows_[size_t(r)], Layer::Calls, seen.translated(0, -down));
        painter.translate(0, -down);
    }
    painter.restore();
    painter.save();
    // The axis follows the horizontal bar alone and the labels below the vertical one; the corner
    // follows neither. Painted after the calls, they lie on top of them.
    painter.translate(-hx, 0);
    PaintTimelineItems(painter, axis, Layer::Axis, seen.translated(0, -vy));
    painter.restore();
    painter.save();
    painter.translate(0, -vy);
    const QRectF left(0, vy, kTimelineLabelWidth, viewport()->height());
    PaintTimelineItems(painter, axis, Layer::Labels, left);
    for (int r = firstRow; r <= lastRow; ++r) {
        const double down = r * kTimelineRowHeight;
        painter.translate(0, down);
        PaintTimelineItems(painter, rows_[size_t(r)], Layer::Labels, left.translated(0, -down));
        painter.translate(0, -down);
    }
    painter.restore();
    PaintTimelineItems(painter, axis, Layer::Corner, QRectF(viewport()->rect()));
}

void CallTimelineView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateRanges(false);
}

void CallTimelineView::wheelEvent(QWheelEvent* event) {
    const int steps = event->angleDelta().y();
    if (steps == 0) return QAbstractScrollArea::wheelEvent(event);
    // One wheel notch is 120 units and zooms by 1.25, or by 0.8 the other way; a finer device's 60
    // gives about 1.12, so two of them make one notch.
    Zoom(std::pow(1.25, steps / 120.0), int(event->position().x()));
    event->accept();
}

void CallTimelineView::keyPressEvent(QKeyEvent* event) {
    // The = key counts as well, since + shares it on many keyboards and would otherwise need
    // Shift. The 0.8 below is 1/1.25, so one step back undoes one step in.
    if (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Equal) return Zoom(1.25);
    if (event->key() == Qt::Key_Minus) return Zoom(0.8);
    QAbstractScrollArea::keyPressEvent(event);
}

QString CallTimelineView::TextAt(QPoint p) const {
    const double x = p.x() + horizontalScrollBar()->value();
    const double y = p.y() + verticalScrollBar()->value();
    // Tested in viewport coordinates, because the axis and the labels stay put while the calls
    // scroll beneath them.
    if (p.y() < kTimelineAxisHeight || p.x() < kTimelineLabelWidth) return QString();
    const int row = int((y - kTimelineAxisHeight) / kTimelineRowHeight);
    if (row < 0 || size_t(row) >= rows_.size()) return QString();
    // Shifts the point up by the rows above, as each row's shapes are laid out as the first row's.
    const TimelineHit hit = HitTimeline(rows_[size_t(row)], QPointF(x, y - row * kTimelineRowHeight));
    const std::vector<const Call*> calls = tracker_.Calls();
    // The tracker may have changed since the last Refresh, so the row is checked against its calls
    // as well as against rows_.
    if (hit.call < 0 || size_t(row) >= calls.size()) return QString();
    return TimelineHitText(*calls[size_t(row)], hit.event, tracker_.SessionStartMs());
}

bool CallTimelineView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = TextAt(help->pos());
        // Hiding it keeps the tip of a mark just left from staying up over an empty place.
        if (text.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(help->globalPos(), text, viewport());
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}
