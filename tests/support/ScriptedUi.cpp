/*
 * Plays the user's part in tests. Calls are logged in calls_, apart from DoEvents and
 * WaitForEvents, which only run the test's hook. Boxes, prompts and dialogs each take answers from
 * a queue of their own, so order is kept within a kind but not between kinds.
 */
#include "tests/support/ScriptedUi.h"

#include "platform/ConsoleUi.h"

#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

// ADD_FAILURE marks the test as failed but does not stop it, so callers must still return a usable
// answer.
void ScriptedUi::unscripted(const char* what, const QString& title, const QString& text) const {
    if (failUnscripted_)
        ADD_FAILURE() << "unscripted " << what << " \"" << title.toStdString() << "\": " << text.toStdString()
                      << " (install a ScriptedUi with ScopedUi and queue its answer)";
}

std::vector<ScriptedUi::Call> ScriptedUi::messageBoxes() const {
    std::vector<Call> out;
    for (const Call& c : calls_)
        if (c.kind == Kind::MessageBox) out.push_back(c);
    return out;
}

MsgAnswer ScriptedUi::MessageBox(const QString& title, const QString& text, MsgIcon icon, MsgButtons buttons, int) {
    calls_.push_back({Kind::MessageBox, title, text, icon, buttons, {}, false});
    if (answers_.empty()) {
        unscripted("message box", title, text);
        return CautiousAnswer(buttons);
    }
    MsgAnswer a = answers_.front();
    answers_.pop_front();
    return a;
}

std::optional<QString> ScriptedUi::InputBox(const QString& title, const QString& prompt, const QString& defaultText) {
    calls_.push_back({Kind::InputBox, title, prompt, MsgIcon::None, MsgButtons::Ok, defaultText, false});
    if (inputs_.empty()) {
        unscripted("input box", title, prompt);
        return std::nullopt;
    }
    // A queued nullopt plays a user who cancels; unlike an empty queue, it does not fail the test.
    auto a = inputs_.front();
    inputs_.pop_front();
    return a;
}

std::optional<QString> ScriptedUi::FileDialog(const FileDialogRequest& request) {
    calls_.push_back({Kind::FileDialog, request.title, request.filter, MsgIcon::None, MsgButtons::Ok,
                      request.fileName, request.save});
    if (files_.empty()) {
        unscripted("file dialog", request.title, request.fileName);
        return std::nullopt;
    }
    auto a = files_.front();
    files_.pop_front();
    return a;
}

void ScriptedUi::SetBusyCursor(bool on) {
    calls_.push_back({Kind::BusyCursor, {}, {}, MsgIcon::None, MsgButtons::Ok, {}, on});
}

void ScriptedUi::DoEvents() {
    // Not recorded: waiting loops call it thousands of times.
    if (onEvents_) onEvents_();
}

void ScriptedUi::WaitForEvents(int maxMs) {
    if (onEvents_) onEvents_();
    // Sleeps 10 ms at most, so a request for 500 ms returns early and the caller's loop checks its
    // condition again soon.
    if (maxMs > 0) QThread::msleep(static_cast<unsigned long>(std::min(maxMs, 10)));
}

bool ScriptedUi::CopyFileWithProgress(const QString& from, const QString& to, const QString& progressTitle) {
    calls_.push_back({Kind::CopyFile, progressTitle, from, MsgIcon::None, MsgButtons::Ok, to, false});
    if (copyFails_) return false;
    // QFile::copy does not overwrite: it returns false when the target already exists.
    return QFile::copy(from, to);
}

bool ScriptedUi::OpenWithAssociatedProgram(const QString& path) {
    calls_.push_back({Kind::OpenFile, {}, path, MsgIcon::None, MsgButtons::Ok, {}, false});
    return true;
}
