/*
 * Answers UI requests without asking anybody: message boxes are written to standard error and
 * answered by CautiousAnswer from their button set, while input and file dialogs return nullopt,
 * as if nothing had been chosen. Event handling works only as far as a Qt application object
 * exists.
 */
#include "platform/ConsoleUi.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <cstdio>

MsgAnswer CautiousAnswer(MsgButtons buttons) {
    switch (buttons) {
    case MsgButtons::YesNo:
    case MsgButtons::YesNoCancel: return MsgAnswer::No;
    case MsgButtons::OkCancel:
    case MsgButtons::RetryCancel: return MsgAnswer::Cancel;
    // This set has neither No nor Cancel, so Abort is the answer that stops the operation.
    case MsgButtons::AbortRetryIgnore: return MsgAnswer::Abort;
    case MsgButtons::Ok: break;
    }
    return MsgAnswer::Ok;
}

MsgAnswer ConsoleUi::MessageBox(const QString& title, const QString& text, MsgIcon, MsgButtons buttons, int) {
    QString line = title.isEmpty() ? text : title + QStringLiteral(": ") + text;
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    return CautiousAnswer(buttons);
}

std::optional<QString> ConsoleUi::InputBox(const QString&, const QString&, const QString&) { return std::nullopt; }

std::optional<QString> ConsoleUi::FileDialog(const FileDialogRequest&) { return std::nullopt; }

void ConsoleUi::DoEvents() {
    // Without an application object there is no event queue to run, so the call does nothing.
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

void ConsoleUi::WaitForEvents(int maxMs) {
    DoEvents();
    // Sleeps the full time even if an event arrives meanwhile; that event runs at the next call.
    if (maxMs > 0) QThread::msleep(static_cast<unsigned long>(maxMs));
}

bool ConsoleUi::CopyFileWithProgress(const QString& from, const QString& to, const QString&) {
    // QFile::copy does not overwrite: an existing target gives false.
    return QFile::copy(from, to);
}

bool ConsoleUi::OpenWithAssociatedProgram(const QString&) { return false; }
