#pragma once
// The narrow seams between the main window and the windows it opens. It lives below the
// windows on both sides, so that none of them includes a window of another folder.
#include <QString>

#include <cstdint>
#include <functional>

class QWidget;
struct SettingsRecord;
struct TransferJob;
struct TransferOutcome;

// Receives what a read of the wizard found when the read is not for the main window (a compare
// with the device): the outcome (a record only when the read succeeded and the device held
// settings), and whether the device held none.
using ReadReceiver = std::function<void(const TransferOutcome& found, bool deviceWasEmpty)>;

// What the transfer wizard, the port dialog and the line monitor may call on the main window.
class MainWindowApi {
public:
    virtual ~MainWindowApi() = default;
    virtual QWidget* Widget() = 0;   // to show again, or as parent of a modal dialog
    // The wizard closed, with what the transfer found (in read mode a record only when it read
    // one); the main window applies it to its settings.
    virtual void ReadFinished(const TransferOutcome& outcome) = 0;
    virtual void WriteFinished(const TransferOutcome& outcome) = 0;
    // The settings file the transfer's settings come from, for the register's record; whether
    // they are what it holds (no change since it was opened or saved). None by default.
    struct SettingsFile {
        QString path;
        bool holdsTheSettings = false;
    };
    virtual SettingsFile SettingsFileOfJob() const { return {}; }
};

// Installed by the program's main before the main window opens. Each may be empty (the main
// window then says that the function is not available).
struct MainWindowHooks {
    // Hides nothing itself: the main window hides itself first. The wizard runs the job (a copy
    // of the settings), shows the main window again when it closes and calls ReadFinished or
    // WriteFinished with the outcome.
    std::function<void(MainWindowApi&, const TransferJob&)> openTransferWizard;
    // The read of the wizard for a compare: the main window's settings stay as they are; the
    // wizard shows the main window again when it closes and hands the outcome to the receiver.
    std::function<void(MainWindowApi&, const TransferJob&, ReadReceiver)> openCompareRead;
    // Modal port dialog, for the device type of the main window.
    std::function<void(MainWindowApi&, int16_t deviceType)> openPortDialog;
    // Line monitor; shows the main window again when it closes.
    std::function<void(MainWindowApi&)> openLineMonitor;
    // The register's 履歴 window beside the main window (owner), which compares records with the
    // main window's settings and file as they are when asked.
    std::function<void(QWidget* owner, std::function<SettingsRecord()> settings, std::function<QString()> fileName)>
        openHistory;
    // About box (not modal; the main window is disabled while it is open).
    std::function<void(MainWindowApi&)> openAboutBox;
};
