#pragma once
// An up-down spinner bound to a text box: each step reads the box's number, moves it by the
// step within the range and writes it back into the box. The box accepts any text; the
// spinner only writes numbers. Up and Down in the box step as the buttons do.
#include <QWidget>

class QLineEdit;
class QToolButton;

class UpDownSpinner : public QWidget {
    Q_OBJECT
public:
    UpDownSpinner(QLineEdit* buddy, int minimum, int maximum, int step, QWidget* parent);

    void setStep(int step) { step_ = step; }
    int step() const { return step_; }
    int minimum() const { return min_; }
    int maximum() const { return max_; }
    // One step up (+1) or down (-1) from the box's value, as a click does.
    void StepBy(int direction);
    void setAccessibleName(const QString& name);
    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }

Q_SIGNALS:
    // A mouse button went down on the spinner, or a new (not repeated) arrow key in the box.
    void pressed();
    // The spinner wrote a new value into the box.
    void valueChanged(int value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLineEdit* buddy_;
    QToolButton* up_;
    QToolButton* down_;
    int min_, max_, step_;
};
