#pragma once
// The differences between the settings of the main window and those read from the device:
// one row a field (the field, the value in the file, the value in the device), or the text that
// they match. The list can be copied as text, the lines kv500cli compare prints.
#include "editor/SettingsCompare.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTreeWidget;

// What the two sides compared are called: the window's title, the sides in the labels and the
// list's headings, the text when nothing differs. By default the file and the device.
struct CompareSides {
    QString title = QStringLiteral("本体と比較");
    QString a = QStringLiteral("ファイル");
    QString b = QStringLiteral("本体");
    QString whenEqual = DeviceMatchesFileText();
};

class DifferencesWindow : public QDialog {
public:
    // fileName: the main window's file, empty while it has none; device: the device as read
    // ("Kavrin 500A　バージョン 1.23"); or whatever sides names.
    DifferencesWindow(const SettingsComparison& result, const QString& fileName, const QString& device, QWidget* parent,
               const CompareSides& sides = {});

    // What コピー and Ctrl+C put on the clipboard.
    const QString& ListText() const { return text_; }
    void CopyList();

    QLabel* lblFile() const { return lblFile_; }
    QLabel* lblResult() const { return lblResult_; }
    QTreeWidget* lstDifferences() const { return lstDifferences_; }
    QPushButton* cmdCopy() const { return cmdCopy_; }
    QPushButton* cmdClose() const { return cmdClose_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString text_;
    QLabel* lblFile_ = nullptr;
    QLabel* lblResult_ = nullptr;
    QTreeWidget* lstDifferences_ = nullptr;
    QPushButton* cmdCopy_ = nullptr;
    QPushButton* cmdClose_ = nullptr;
};

// Opens the window over parent, not modal; it deletes itself when closed.
DifferencesWindow* ShowCompareWindow(const SettingsComparison& result, const QString& fileName, const QString& device,
                              QWidget* parent, const CompareSides& sides = {});
