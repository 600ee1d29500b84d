#pragma once
// The window-system services: message boxes, input prompt, file dialogs, the hourglass pointer,
// letting pending window events run, file copy with progress, opening a file with its
// associated program. The windows and the programs' mains call Ui(); the logic below them does
// not (it is not even linked with it: app/CoreToUi.h connects its boxes and waits). Every
// program's main installs its implementation (the windows the Qt one, the command-line tool and
// the simulator a ConsoleUi), the tests a ScriptedUi.
#include <QString>
#include <optional>

enum class MsgIcon { None, Critical, Question, Exclamation, Information };
enum class MsgButtons { Ok, OkCancel, AbortRetryIgnore, YesNoCancel, YesNo, RetryCancel };
// Values as the window system numbers them.
enum class MsgAnswer { Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

struct FileDialogRequest {
    bool save = false;          // save dialog, else open dialog
    QString title;
    QString filter;             // "設定ファイル (*.INI)|*.INI|すべてのファイル (*.*)|*.*"
    QString initialDir;
    QString fileName;           // proposed file name
    QString defaultExt;         // without the point, e.g. "INI"
};

class UiServices {
public:
    virtual ~UiServices() = default;

    // Modal message box; returns the button pressed. defaultButton counts from 1.
    virtual MsgAnswer MessageBox(const QString& title, const QString& text, MsgIcon icon,
                                 MsgButtons buttons, int defaultButton = 1) = 0;
    // One-line input prompt; nullopt when cancelled.
    virtual std::optional<QString> InputBox(const QString& title, const QString& prompt,
                                            const QString& defaultText) = 0;
    // File open/save dialog; the chosen full path, nullopt when cancelled.
    virtual std::optional<QString> FileDialog(const FileDialogRequest& request) = 0;
    // Hourglass pointer on/off.
    virtual void SetBusyCursor(bool on) = 0;
    // Let pending window events run (timers, button clicks), then return.
    virtual void DoEvents() = 0;
    // Let window events run while waiting up to maxMs for something to happen; costs no CPU
    // while idle. Waiting loops call this between polls.
    virtual void WaitForEvents(int maxMs) = 0;
    // Copy a file, showing progressTitle for a long copy; false when the copy failed.
    virtual bool CopyFileWithProgress(const QString& from, const QString& to,
                                      const QString& progressTitle) = 0;
    // Open a file with the program the desktop associates with it; false when that failed.
    virtual bool OpenWithAssociatedProgram(const QString& path) = 0;
};

// The installed services. Calling it before any are installed is a programming error: the
// program stops with a message saying so.
UiServices& Ui();
// True once services are installed.
bool UiInstalled();
// Install services (not owned); nullptr uninstalls them.
void SetUi(UiServices* services);

// Installs services for the lifetime of a scope (tests).
class ScopedUi {
public:
    explicit ScopedUi(UiServices& services);
    ~ScopedUi();
    ScopedUi(const ScopedUi&) = delete;
    ScopedUi& operator=(const ScopedUi&) = delete;

private:
    UiServices* previous_;
};
