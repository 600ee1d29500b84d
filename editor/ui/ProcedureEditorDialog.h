#pragma once
// The procedure-string editor shared by the mail-centre editor and the answering editor: a list
// of predefined procedures with their descriptions, a box for the user's own procedure, its
// explanation and the command help. Works directly on the application-wide lists.
#include "settings/SettingsRecord.h"
#include "util/StringList.h"

#include <QDialog>
#include <cstdint>

class QComboBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

struct ProcedureEditorLayout {
    QString caption;
    int heightTwips;
    QString label1;
    int label1Width;
    int comboX;
    int comboWidth;
    int label5X;
    bool outerButton;
    QString comboTooltip;
    QString textTooltip;
};

class ProcedureEditorDialog : public QDialog {
    Q_OBJECT
public:
    ProcedureEditorDialog(const ProcedureEditorLayout& layout, StringList& procedures, StringList& notes,
                          QWidget* owner);

    // Fills the list with the entry names and selects position; Result becomes false.
    void Init(int16_t position);
    // The device type the procedure is for (A until set).
    void SetDeviceType(int16_t deviceType) { deviceType_ = deviceType; }
    bool Result() const { return result_; }
    QString UserCmdString() const { return userCmdString_; }

    QComboBox* cmbCenter() const { return cmbCenter_; }
    QLabel* lblInfo() const { return lblInfo_; }
    QLabel* lblCmd() const { return lblCmd_; }
    QLabel* commandHelp() const { return label3_; }
    QPlainTextEdit* txtCmd() const { return txtCmd_; }
    QListWidget* lstCommand() const { return lstCommand_; }
    QPushButton* cmdOK() const { return cmdOK_; }
    QPushButton* cmdCancel() const { return cmdCancel_; }
    QPushButton* cmdOuter() const { return cmdOuter_; }  // nullptr in the answering editor

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int16_t deviceType_ = DEVICE_TYPE_A;
    void SelectionChanged();
    void TextChanged();
    void Refresh();
    void Ok();
    void OuterClicked();

    StringList& procedures_;
    StringList& notes_;
    QComboBox* cmbCenter_ = nullptr;
    QLabel* lblInfo_ = nullptr;
    QLabel* lblCmd_ = nullptr;
    QLabel* label3_ = nullptr;
    QPlainTextEdit* txtCmd_ = nullptr;
    QListWidget* lstCommand_ = nullptr;
    QPushButton* cmdOK_ = nullptr;
    QPushButton* cmdCancel_ = nullptr;
    QPushButton* cmdOuter_ = nullptr;
    bool result_ = false;
    QString userCmdString_;
    bool filling_ = false;
};
