/*
 * Steps the number in a text box from two stacked buttons and from the Up and Down keys, which all
 * end in StepBy. The box itself holds the value and no copy is kept here. The event filter emits
 * pressed before the step, so a listener can act on the start of a press.
 */
#include "editor/ui/UpDownSpinner.h"

#include "editor/OperationRules.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include <cmath>

UpDownSpinner::UpDownSpinner(QLineEdit* buddy, int minimum, int maximum, int step, QWidget* parent)
    : QWidget(parent), buddy_(buddy), min_(minimum), max_(maximum), step_(step) {
    up_ = new QToolButton(this);
    down_ = new QToolButton(this);
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up_, down_}) {
        b->setAutoRepeat(true);
        // A held button repeats after 400 ms and then every 50 ms, about 20 steps a second.
        b->setAutoRepeatDelay(400);
        b->setAutoRepeatInterval(50);
        // Clicking a button leaves the focus in the text box.
        b->setFocusPolicy(Qt::NoFocus);
        b->installEventFilter(this);
    }
    // pressed() comes at the press and at every repetition while the button is held.
    connect(up_, &QToolButton::pressed, this, [this] { StepBy(+1); });
    connect(down_, &QToolButton::pressed, this, [this] { StepBy(-1); });
    if (buddy_) buddy_->installEventFilter(this);
}

void UpDownSpinner::StepBy(int direction) {
    if (!buddy_) return;
    // The box may hold any text; the spinner starts from its value kept within the range.
    const double read = std::round(NumericValueOfText(buddy_->text()));
    // The range is applied before the conversion, so a huge number in the box cannot overflow.
    // With a range of 0 to 99 and a step of 5, "97" goes up to 99 and "250" goes down to 94.
    const long long base = read < min_ ? min_ : read > max_ ? max_ : static_cast<long long>(read);
    long long next = base + static_cast<long long>(direction) * step_;
    if (next < min_) next = min_;
    if (next > max_) next = max_;
    const QString text = QString::number(next);
    // At a limit the text does not change and valueChanged is not emitted.
    if (text == buddy_->text()) return;
    buddy_->setText(text);
    Q_EMIT valueChanged(static_cast<int>(next));
}

// The base method is not virtual, so a call through a QWidget pointer would leave the two buttons
// unnamed.
void UpDownSpinner::setAccessibleName(const QString& name) {
    QWidget::setAccessibleName(name);
    up_->setAccessibleName(name + QStringLiteral(" 上へ"));
    down_->setAccessibleName(name + QStringLiteral(" 下へ"));
}

bool UpDownSpinner::eventFilter(QObject* watched, QEvent* event) {
    // The event is only observed here and goes on to the button, which then makes the step.
    if ((watched == up_ || watched == down_) && event->type() == QEvent::MouseButtonPress && isEnabled()) {
        Q_EMIT pressed();
    } else if (watched == buddy_ && event->type() == QEvent::KeyPress && isEnabled()) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            if (!key->isAutoRepeat()) Q_EMIT pressed();
            StepBy(key->key() == Qt::Key_Up ? +1 : -1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void UpDownSpinner::resizeEvent(QResizeEvent*) {
    // The lower button takes the odd pixel: a height of 21 gives 10 and 11.
    const int h = height() / 2;
    up_->setGeometry(0, 0, width(), h);
    down_->setGeometry(0, h, width(), height() - h);
}
