#pragma once
// The choice of the device type at start: A type, D type, or end the program.
#include <QWidget>
#include <functional>

class QPushButton;

class DeviceTypeChoice : public QWidget {
public:
    // openMain: opens the main window for the type chosen.
    explicit DeviceTypeChoice(std::function<void(int16_t deviceType)> openMain, QWidget* parent = nullptr);

    QPushButton* cmdKV52A() const { return cmdKV52A_; }
    QPushButton* cmdKV52D() const { return cmdKV52D_; }
    QPushButton* cmdOk() const { return cmdOk_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Choose(int16_t deviceType);

    std::function<void(int16_t)> openMain_;
    bool chosen_ = false;
    QPushButton* cmdKV52A_;
    QPushButton* cmdKV52D_;
    QPushButton* cmdOk_;
};
