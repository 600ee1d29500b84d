#pragma once
// The narrow seams between the main window and the windows it opens. It lives below the
// windows on both sides, so that none of them includes a window of another folder.
#include <functional>

class QWidget;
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
    // The wizard closed in read mode, with what the read found (a record only when it read one).
    virtual void DataReaded(const TransferOutcome& outcome) = 0;
    virtual void DataWrited() = 0;   // the wizard closed in write mode
};

// Installed by the program's main before the main window opens. Each may be empty (the main
// window then says that the function is not available).
struct MainWindowHooks {
    // Hides nothing itself: the main window hides itself first. The wizard shows the main
    // window again when it closes and calls DataReaded or DataWrited.
    std::function<void(MainWindowApi&, bool readMode)> openTransferWizard;
    // The read of the wizard into a separate record: the main window's state stays as it is;
    // the wizard shows the main window again when it closes and hands the outcome to the receiver.
    std::function<void(MainWindowApi&, ReadReceiver)> openCompareRead;
    // Modal port dialog.
    std::function<void(MainWindowApi&)> openPortDialog;
    // Line monitor; shows the main window again when it closes.
    std::function<void(MainWindowApi&)> openLineMonitor;
    // About box (not modal; the main window is disabled while it is open).
    std::function<void(MainWindowApi&)> openAboutBox;
};
