#pragma once
// The hidden service window: settings dump, transfer trace, recorded log lines, voice bars.
// Loaded at start without being shown; Ctrl+Shift+D in the main window or the wizard shows it.
#include "transfer/TransferTrace.h"
#include "util/Failure.h"

#include <QStringList>
#include <QWidget>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TraceWindow : public QWidget, public TraceView {
public:
    explicit TraceWindow(QWidget* parent = nullptr);
    ~TraceWindow() override;

    // TraceView
    void AppendTraceLine(const QString& line) override;
    void ClearTrace() override;
    void SetVoiceLength(const QByteArray& image) override;

    // Empties the log box and shows every recorded log line.
    void RefreshLogBox();
    // The dump lines of the settings of the window that showed the trace window last (see
    // transfer/SettingsDump.h), asked for at every activation; no source leaves the dump empty,
    // a failed one is reported.
    using DumpSource = std::function<Expected<QStringList>()>;
    void SetDumpSource(DumpSource source);
    // Builds the settings dump again (on every activation).
    void RefreshSettingsDump();
    // The container of the voice bars: the voice view places itself in it.
    QWidget* VoiceBarsPlace() const { return voicePicture_; }

    // Also receives the image given to the voice bars (tests).
    static void SetVoiceLengthHandler(std::function<void(const QByteArray&)> handler);

    QPlainTextEdit* txtSendValue() const { return txtSendValue_; }
    QPlainTextEdit* txtComuniStatus() const { return txtComuniStatus_; }
    QPlainTextEdit* txtLog() const { return txtLog_; }

protected:
    bool event(QEvent* e) override;

private:
    QPlainTextEdit* txtSendValue_;
    QPlainTextEdit* txtComuniStatus_;
    QPlainTextEdit* txtLog_;
    QWidget* voicePicture_;
    class VoiceBars* voiceBars_;
    QPushButton* cmdDelComuniMemo_;
    QPushButton* cmdClose_;
    DumpSource source_;
};

// The one trace window of the run: loaded (hidden) by start-up, unloaded when the program ends.
TraceWindow* LoadTraceWindow();
TraceWindow* TraceWindowIfLoaded();
// Shows the trace window modeless (loads it first if needed), its dump on the settings of source.
void ShowTraceWindow(TraceWindow::DumpSource source = {});
// Unloads the trace window; the trace still goes to "転送LOG.TXT".
void UnloadTraceWindow();
