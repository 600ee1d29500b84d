#include "app/ui/StartProgram.h"

#include "app/ProgramDataOfRun.h"
#include "app/Startup.h"
#include "app/ui/AboutDialog.h"
#include "app/ui/DeviceTypeChoice.h"
#include "editor/MainWindowTexts.h"
#include "editor/ui/MainWindow.h"
#include "platform/UiServices.h"
#include "serial/SystemLog.h"
#include "settings/ProgramData.h"
#include "settings/SettingsRecord.h"
#include "transfer/TransferTrace.h"
#include "transfer/ui/TraceWindow.h"

#include <QPointer>
#include <QTimer>

namespace {

// The hidden trace window is loaded just after the first window is on the screen; whoever needs
// it earlier loads it (Ctrl+Shift+D), and the trace reaches the transfer log without it.
constexpr int kTraceWindowDelayMs = 100;

MainWindowHooks g_hooks;
QPointer<MainWindow> g_main;

MainWindow* CreateMainWindow(int16_t deviceType) {
    auto* w = new MainWindow(SettingsDocument(deviceType, TheProgramData()), TheProgramData(), g_hooks);
    w->setAttribute(Qt::WA_DeleteOnClose);
    g_main = w;
    return w;
}

void ShowTypeChoice() {
    auto* sel = new DeviceTypeChoice([](int16_t deviceType) { ShowMainWindow(deviceType); });
    sel->show();
}

}  // namespace

MainWindow* ShowMainWindow(int16_t deviceType) {
    MainWindow* w = CreateMainWindow(deviceType);
    w->show();
    return w;
}

MainWindow* MainWindowIfOpen() { return g_main.data(); }

// The checks before any window. On success the hourglass is still on; the caller turns it off just
// before its first window is shown: nothing of the program is on the screen until then, and a
// window created under the hourglass would load the animated wait pointer for nothing.
static bool RunStartupChecks(std::optional<ProgramDataLoad> startupData) {
    Ui().SetBusyCursor(true);
    const std::optional<StartupRefusal> refused = CheckStartupFiles(std::move(startupData));
    if (!refused) return true;
    Ui().SetBusyCursor(false);
    LogError(Failure::Program(0, refused->source, refused->logText, refused->line));
    Ui().MessageBox(StartupRefusalTitle(), refused->boxText, MsgIcon::None, MsgButtons::Ok);
    return false;
}

bool StartProgram(const StartOptions& options) {
    g_hooks = options.hooks;
    if (!g_hooks.openAboutBox) g_hooks.openAboutBox = [](MainWindowApi& api) { ShowAboutBox(api.Widget()); };
    SetErrorEntryHook([](const QString& entry) { RecordLogLine(entry); });
    SetTransferLogReporter(ReportError);
    if (!RunStartupChecks(options.startupData)) return false;

    if (!options.file.isEmpty()) {
        // The file's own type decides; the choice is skipped.
        QTimer::singleShot(kTraceWindowDelayMs, [] { LoadTraceWindow(); });
        MainWindow* w = CreateMainWindow(DEVICE_TYPE_A);
        if (w->OpenSettingsFile(options.file)) {
            w->RefreshControls();
            Ui().SetBusyCursor(false);
            w->show();
            return true;
        }
        const QString reason = w->OpenProblem();
        delete w;
        Ui().SetBusyCursor(false);
        Ui().MessageBox(OpenFailedTitle(), OpenFailedText(options.file, reason), MsgIcon::Exclamation, MsgButtons::Ok);
        ShowTypeChoice();
        return true;
    }
    Ui().SetBusyCursor(false);
    ShowTypeChoice();
    QTimer::singleShot(kTraceWindowDelayMs, [] { LoadTraceWindow(); });
    return true;
}
