/*
 * Declares a Qt page that overrides EditorPage's hooks and hands out its controls through plain
 * accessors. The control pointers start as null, so an accessor gives null until the control
 * behind it has been created. Controls that repeat per input or per choice sit in fixed arrays,
 * which the accessors index without a bounds check. The page keeps no update flag of its own:
 * Writing() asks the host afresh on each call.
 */
#pragma once
// The overall operation page: inputs, power failure, redial, line type, periodic report and
// incoming calls.
#include "editor/OperationRules.h"
#include "editor/ui/EditorPage.h"

#include <array>

// Forward declarations are enough while the header only passes and stores pointers to these
// classes. Code that calls their methods needs the full Qt headers.
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class UpDownSpinner;

class OperationPage : public EditorPage {
    Q_OBJECT
public:
    OperationPage(EditorHost& host, SettingsDocument& document, QWidget* parent);

    void InitControls() override;
    void TypeChanged() override;
    void ShowSettings() override;
    void RefreshControls() override;
    bool FocusPlace(int place, int index) override;

    // Controls, for the main window and tests; input indexes 1..kInputs, buttons from 0.
    QCheckBox* WakeUpIgnoreBox() const { return chkWakeUpTime_; }
    QCheckBox* RegularMailBox() const { return chkRegularMail_; }
    QLineEdit* RegularTimeBox() const { return txtRegularTime_; }
    UpDownSpinner* RegularTimeSpinner() const { return upDownRT_; }
    QComboBox* RedialList() const { return cmbRedial_; }
    QCheckBox* BlackOutBox() const { return chkBlackOut_; }
    // i must be 0 to 3; std::array's operator[] does not check it.
    QRadioButton* BlackOutOption(int i) const { return optBlackOut_[i]; }
    QCheckBox* EachOffCallBox() const { return chkEachOffCall_; }
    QCheckBox* AllOffCallBox() const { return chkAllOffCall_; }
    QGroupBox* CircuitFrame() const { return frame3_; }
    QRadioButton* CircuitOption(int i) const { return optCircuit_[i]; }
    // The per-input arrays have kInputs + 1 slots, so input n is found at index n with no
    // subtraction, and kInputs itself is still a valid index.
    QCheckBox* InputTypeBox(int n) const { return chkInputType_[n]; }
    QLineEdit* ChatterTimeBox(int n) const { return txtCT_[n]; }
    UpDownSpinner* ChatterTimeSpinner(int n) const { return upDownCT_[n]; }
    QGroupBox* ReceiveFrame() const { return frame6_; }
    QCheckBox* ReceiveBox() const { return chkReceive_; }
    QRadioButton* ReceiveOption(int i) const { return optReceive_[i]; }
    QListWidget* RecNumberList() const { return lstRecNumber_; }
    QPushButton* AddButton() const { return cmdAdd_; }
    QPushButton* DeleteButton() const { return cmdDelete_; }
    // A number box whose text does not fit its field shows its text red.
    bool IsMarkedRed(QLineEdit* box) const;

private:
    void ApplyEnabling();
    // The caller judges the text and passes the verdict in as fits.
    void NumberTyped(QLineEdit* box, bool fits);
    void AddNumber();
    void DeleteNumber();
    void FillRecList();
    bool Writing() const { return host().UpdateFlag(); }

    QCheckBox* chkWakeUpTime_ = nullptr;
    QCheckBox* chkRegularMail_ = nullptr;
    QLineEdit* txtRegularTime_ = nullptr;
    UpDownSpinner* upDownRT_ = nullptr;
    QLabel* lblRegularMail_ = nullptr;
    QComboBox* cmbRedial_ = nullptr;
    QCheckBox* chkBlackOut_ = nullptr;
    QGroupBox* frame5_ = nullptr;
    std::array<QRadioButton*, 4> optBlackOut_{};
    QLabel* lblBlackOut_ = nullptr;
    QCheckBox* chkEachOffCall_ = nullptr;
    QCheckBox* chkAllOffCall_ = nullptr;
    QGroupBox* frame3_ = nullptr;
    std::array<QRadioButton*, 3> optCircuit_{};
    std::array<QCheckBox*, kInputs + 1> chkInputType_{};
    std::array<QLineEdit*, kInputs + 1> txtCT_{};
    std::array<UpDownSpinner*, kInputs + 1> upDownCT_{};
    QCheckBox* chkReceive_ = nullptr;
    QGroupBox* frame6_ = nullptr;
    QLabel* lblRecList_ = nullptr;
    std::array<QRadioButton*, 3> optReceive_{};
    QListWidget* lstRecNumber_ = nullptr;
    QPushButton* cmdAdd_ = nullptr;
    QPushButton* cmdDelete_ = nullptr;

    // Held by value, unlike the controls, so its full type must come in through the includes
    // above.
    SpinnerAcceleration accel_;  // one counter for the four judgement-time spinners
};
