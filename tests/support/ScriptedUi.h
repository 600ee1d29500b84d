#pragma once
// Test double of the UI services: records every call and returns queued answers.
// With nothing queued a message box gets the cautious answer and a prompt or dialog is cancelled;
// with SetFailUnscripted such a call also fails the running test (the default services of every
// test program are of that kind).
#include "platform/UiServices.h"

#include <deque>
#include <functional>
#include <vector>

class ScriptedUi : public UiServices {
public:
    enum class Kind { MessageBox, InputBox, FileDialog, BusyCursor, DoEvents, WaitForEvents, CopyFile, OpenFile };
    struct Call {
        Kind kind;
        QString title;       // box, prompt and dialog title; copy progress title
        QString text;        // box text, prompt; copy source; opened path
        MsgIcon icon = MsgIcon::None;
        MsgButtons buttons = MsgButtons::Ok;
        QString extra;       // prompt default, dialog file name, copy target
        bool flag = false;   // busy cursor on; save dialog
    };

    // Answers, consumed in order.
    void QueueAnswer(MsgAnswer answer) { answers_.push_back(answer); }
    void QueueInput(std::optional<QString> text) { inputs_.push_back(std::move(text)); }
    void QueueFile(std::optional<QString> path) { files_.push_back(std::move(path)); }
    // A box, prompt or dialog with no answer queued fails the running test.
    void SetFailUnscripted(bool fails) { failUnscripted_ = fails; }
    // Make file copies fail (a refused shell copy).
    void SetCopyFails(bool fails) { copyFails_ = fails; }
    // Called on every DoEvents / WaitForEvents, so a test can act "while the window waits".
    void SetOnEvents(std::function<void()> hook) { onEvents_ = std::move(hook); }

    const std::vector<Call>& calls() const { return calls_; }
    std::vector<Call> messageBoxes() const;
    void clear() { calls_.clear(); }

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
    std::vector<Call> calls_;
    std::deque<MsgAnswer> answers_;
    std::deque<std::optional<QString>> inputs_;
    std::deque<std::optional<QString>> files_;
    std::function<void()> onEvents_;
    bool copyFails_ = false;
    bool failUnscripted_ = false;

    void unscripted(const char* what, const QString& title, const QString& text) const;
};
