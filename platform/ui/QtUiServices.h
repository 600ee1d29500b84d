#pragma once
// The UI services on Qt Widgets.
#include "platform/UiServices.h"

#include <QIdentityProxyModel>

class QWidget;

class QtUiServices : public UiServices {
public:
    MsgAnswer MessageBox(const QString& title, const QString& text, MsgIcon icon,
                         MsgButtons buttons, int defaultButton = 1) override;
    std::optional<QString> InputBox(const QString& title, const QString& prompt,
                                    const QString& defaultText) override;
    std::optional<QString> FileDialog(const FileDialogRequest& request) override;
    void SetBusyCursor(bool on) override;
    void DoEvents() override;
    void WaitForEvents(int maxMs) override;
    bool CopyFileWithProgress(const QString& from, const QString& to,
                              const QString& progressTitle) override;
    bool OpenWithAssociatedProgram(const QString& path) override;

private:
    int busyDepth_ = 0;
};

// Converts a "説明 (*.INI)|*.INI|..." filter into Qt's ";;" form.
QString QtFilterFromPipes(const QString& filter);
// The same filter with each pattern also in lower and upper case ("*.INI *.ini"), so that a
// case-sensitive file system shows "x.ini" under "*.INI" whichever dialog the desktop gives.
QString BothCasesFilter(const QString& qtFilter);

// The folder a file dialog opens in: the request's folder, else the folder of the proposed
// file, else the user's documents folder (the home folder without one); only folders that exist.
QString FileDialogFolder(const FileDialogRequest& request);

// The file list of the file dialog in Japanese, as the system's own dialog shows it: sizes in
// KB, "ファイル フォルダー" and "<EXT> ファイル" as types, dates as 2024/03/05 9:07.
class JapaneseFileListModel : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
};
