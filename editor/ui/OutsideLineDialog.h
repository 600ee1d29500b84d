#pragma once
// The outside-line digit picker: ten digit buttons, "なし" and Cancel. Placed by its caller.
#include <QDialog>
#include <array>
#include <cstdint>

class QPushButton;

class OutsideLineDialog : public QDialog {
    Q_OBJECT
public:
    explicit OutsideLineDialog(QWidget* owner);

    // 0-9 the digit chosen, 15 "なし", -1 cancelled; readable after the window has closed.
    int16_t ClickedNumber() const { return clickedNumber_; }

    // cmdNum(0)-(9) the digits, cmdNum(10) "なし".
    QPushButton* cmdNum(int index) const { return cmdNum_.at(index); }
    QPushButton* cmdCancel() const { return cmdCancel_; }

public Q_SLOTS:
    void reject() override;  // Esc and Cancel

private:
    std::array<QPushButton*, 11> cmdNum_{};
    QPushButton* cmdCancel_ = nullptr;
    int16_t clickedNumber_ = 15;
};
