#pragma once
// Services without a window: messages go to standard error, questions get the cautious answer
// (No, Cancel), copying is a plain file copy.
#include "platform/UiServices.h"

class ConsoleUi : public UiServices {
public:
    MsgAnswer MessageBox(const QString& title, const QString& text, MsgIcon icon,
                         MsgButtons buttons, int defaultButton = 1) override;
    std::optional<QString> InputBox(const QString& title, const QString& prompt,
                                    const QString& defaultText) override;
    std::optional<QString> FileDialog(const FileDialogRequest& request) override;
    void SetBusyCursor(bool) override {}
    void DoEvents() override;
    void WaitForEvents(int maxMs) override;
    bool CopyFileWithProgress(const QString& from, const QString& to,
                              const QString& progressTitle) override;
    bool OpenWithAssociatedProgram(const QString& path) override;
};

// The cautious answer to a box with these buttons: No, else Cancel, else OK.
MsgAnswer CautiousAnswer(MsgButtons buttons);
