#include "monitor/ui/LogBox.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyleOptionSlider>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <cmath>

namespace {

// A scroll bar that, while held, keeps the changes of its range and value to itself and on
// release repaints only when they changed what it shows. A box that grows by a few lines a
// frame moves its range and value on every frame while the slider stays where it is (at the
// end, at its least length).
class LogBar : public QScrollBar {
public:
    explicit LogBar(Qt::Orientation orientation) : QScrollBar(orientation) {}

    void Hold() { held_ = true; }
    void Release() {
        held_ = false;
        if (changed_ && (!painted_ || Now() != shown_)) QScrollBar::sliderChange(SliderValueChange);
        changed_ = false;
    }

protected:
    void sliderChange(SliderChange change) override {
        if (held_ && change != SliderOrientationChange) {
            changed_ = true;
            return;
        }
        QScrollBar::sliderChange(change);
    }
    void paintEvent(QPaintEvent* event) override {
        shown_ = Now();
        painted_ = true;
        QScrollBar::paintEvent(event);
    }

private:
    // What the style draws from the range and the value: where the slider is and whether the
    // value is at either end.
    struct Look {
        QRect slider;
        bool empty = false, atMinimum = false, atMaximum = false;
        QStyle::State state;
        QStyle::SubControls active;
        bool operator==(const Look&) const = default;
    };
    Look Now() const {
        QStyleOptionSlider option;
        initStyleOption(&option);
        Look look;
        look.slider = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
        look.empty = option.minimum == option.maximum;
        look.atMinimum = option.sliderValue == option.minimum;
        look.atMaximum = option.sliderValue == option.maximum;
        look.state = option.state;
        look.active = option.activeSubControls;
        return look;
    }

    bool held_ = false, changed_ = false, painted_ = false;
    Look shown_;
};

// Holds both scroll bars of a box for the time of one change.
class HeldBars {
public:
    explicit HeldBars(QPlainTextEdit& box)
        : bars_{static_cast<LogBar*>(box.verticalScrollBar()), static_cast<LogBar*>(box.horizontalScrollBar())} {
        for (LogBar* bar : bars_) bar->Hold();
    }
    ~HeldBars() {
        for (LogBar* bar : bars_) bar->Release();
    }
    HeldBars(const HeldBars&) = delete;
    HeldBars& operator=(const HeldBars&) = delete;

private:
    LogBar* bars_[2];
};

}  // namespace

LogBox::LogBox(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setVerticalScrollBar(new LogBar(Qt::Vertical));
    setHorizontalScrollBar(new LogBar(Qt::Horizontal));
    // Both bars are always shown, so a change of range never changes the box's layout; the
    // scroll area would lay the box out again on every one all the same and raise both bars,
    // repainting them and everything under them.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    disconnect(verticalScrollBar(), &QAbstractSlider::rangeChanged, this, nullptr);
    disconnect(horizontalScrollBar(), &QAbstractSlider::rangeChanged, this, nullptr);
}

void LogBox::AddAtEnd(const QString& text) {
    const HeldBars held(*this);
    const int firstChanged = document()->blockCount() - 1;  // the last block takes the first line
    // The plain text layout asks for the whole box to be repainted on every change; here only
    // the changed blocks are, once the box has scrolled.
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    {
        const QSignalBlocker quiet(layout);
        QTextCursor end(document());
        end.movePosition(QTextCursor::End);
        end.insertText(text);
    }
    Q_EMIT layout->documentSizeChanged(layout->documentSize());  // the scroll bars' ranges
    ScrollToEnd();
    const QRectF changed = blockBoundingGeometry(document()->findBlockByNumber(firstChanged)).translated(contentOffset());
    const int top = std::max(0, int(std::floor(changed.top())));
    viewport()->update(QRect(0, top, viewport()->width(), viewport()->height() - top));
}

void LogBox::ReplaceAll(const QString& text) {
    setPlainText(text);
    ScrollToEnd();
}

void LogBox::ScrollToEnd() { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); }
