#pragma once
// The line monitor window: watches a serial port and shows the device's line events, each with
// its explanation, and appends them to SYSTEM.LOG.
#include "monitor/LineMonitor.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class CallsPane;
class LogBox;
class MainWindowApi;
class MonitorRecording;
class QAction;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSocketNotifier;
class QTimer;

class LineMonitorWindow : public QMainWindow {
    Q_OBJECT
public:
    // Opens the ports (every free one, or tells that none could be opened) and starts watching.
    explicit LineMonitorWindow(QWidget* owner = nullptr);
    ~LineMonitorWindow() override;

    // Called once the window has closed and its ports are closed.
    void SetOnClosed(std::function<void()> handler) { onClosed_ = std::move(handler); }

    // What the log box holds, its lines ended by CR LF.
    const QString& LogText() const { return logText_; }
    const LineMonitor& Monitor() const { return monitor_; }

    // Takes what has arrived on the ports without waiting. The window sleeps on the ports'
    // descriptors (a socket notifier each); the first byte starts gatherTimer, which gathers for a
    // frame (16 ms) and then calls this. Tests may call it too.
    void Tick();
    // The "接続(&C)" menu as it is when opened, and choosing its port n.
    void UpdateConnectMenu();
    void ChoosePort(int16_t n);
    // "ログファイルを開く".
    void OpenLogFile();

    QPlainTextEdit* txtLog = nullptr;
    QPushButton* openLogButton = nullptr;
    QPushButton* cmdClose = nullptr;
    QMenu* mnuConnect = nullptr;
    QAction* mnuCOM[kLastMonitorPort + 1] = {};  // 1 ... 9
    QTimer* gatherTimer = nullptr;
    QPointer<CallsPane> fraCalls;  // 通話: the calls of the lines, beside the log box

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void SetCaption(const QString& text);
    void ShowLines(const QStringList& lines);
    void Schedule();
    void Readable();

    LineMonitor monitor_;
    LogBox* logBox_ = nullptr;  // txtLog
    QString logText_;
    std::function<void()> onClosed_;
    std::vector<QSocketNotifier*> notifiers_;
    std::unique_ptr<MonitorRecording> recording_;  // the session in the register
    bool closed_ = false;
    int poolThreads_ = 0;
};

// The main window's "ログ表示...": hides the main window, shows the line monitor, and shows the
// main window again when the monitor closes.
void OpenLineMonitor(MainWindowApi& api);
