#pragma once
// The port dialog: automatic port detection or one fixed port COM1 ... COM9 for transfers.
// Ports that are missing or in use are shown but cannot be chosen; beside each number the
// device behind it.
#include "transfer/PortChoice.h"

#include <QDialog>

#include <array>

class MainWindowApi;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

class PortDialog : public QDialog {
    Q_OBJECT
public:
    // deviceType: the type of the main window's settings (the port is stored for a chosen type).
    explicit PortDialog(int16_t deviceType, QWidget* parent = nullptr);

    QCheckBox* chkComAuto() const { return chkComAuto_; }
    QGroupBox* portFrame() const { return portFrame_; }
    // Index 1 ... 9.
    QRadioButton* optCommNumber(int n) const { return optCommNumber_[n]; }
    QLabel* lblDevice(int n) const { return lblDevice_[n]; }
    QPushButton* cmdOk() const { return cmdOk_; }
    QPushButton* cmdCancel() const { return cmdCancel_; }
    // The free mark of option n.
    bool IsFree(int n) const { return choice_.Free(n); }
    QLabel* lblFormBottomMsg() const { return lblFormBottomMsg_; }

private Q_SLOTS:
    void RefreshControls();
    void OnOk();

private:
    const int16_t deviceType_;
    PortChoice choice_;
    QLabel* lblComment_ = nullptr;
    QCheckBox* chkComAuto_ = nullptr;
    QGroupBox* portFrame_ = nullptr;
    QButtonGroup* group_ = nullptr;
    std::array<QRadioButton*, 10> optCommNumber_{};
    std::array<QLabel*, 10> lblDevice_{};
    QPushButton* cmdOk_ = nullptr;
    QPushButton* cmdCancel_ = nullptr;
    QLabel* lblFormBottomMsg_ = nullptr;
};

// Shows the dialog modally over the main window.
void OpenPortDialog(MainWindowApi& main, int16_t deviceType);
