#pragma once
// The main window: the record on three pages, the file commands, the type switch and the ways
// to the other windows.
#include "editor/SettingsDocument.h"
#include "editor/ui/EditorPage.h"
#include "platform/ui/MainWindowApi.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <array>
#include <optional>

class QAction;
class QLabel;
class QTabBar;
class BusyPointer;
class ProgramData;

struct SettingsSave;
struct SettingsCheckResult;

class MainWindow : public QMainWindow, public EditorHost, public MainWindowApi {
public:
    // The window owns document from now on; data is the program data of the run, which outlives
    // the window.
    MainWindow(SettingsDocument document, const ProgramData& data, MainWindowHooks hooks = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    // EditorHost
    bool UpdateFlag() const override { return updateFlag_; }
    void RefreshControls() override;
    // MainWindowApi
    QWidget* Widget() override { return this; }
    void ReadFinished(const TransferOutcome& outcome) override;
    void WriteFinished(const TransferOutcome& outcome) override;
    SettingsFile SettingsFileOfJob() const override { return {document_.Path(), !document_.Changed()}; }

    SettingsDocument& Document() { return document_; }
    const SettingsDocument& Document() const { return document_; }

    // New settings of the type, untitled, in the document and the boxes that show them.
    void NewSettings(int16_t deviceType);
    void ShowSettings();
    // The errors of the check before a transfer: the first error's page and control come to the
    // front, then the list is shown.
    void ShowCheckErrors(const SettingsCheckResult& result);
    // Loads a settings file and shows it (type, lists, caption, history follow the file).
    // False when it cannot; OpenProblem() then says why (empty when not known).
    bool OpenSettingsFile(const QString& path);
    const QString& OpenProblem() const { return openProblem_; }

    // The commands of the menus.
    void NewCommand();
    void OpenCommand();
    void SaveCommand();
    void SaveAsCommand();
    void OpenRecentCommand(int n);
    void ChangeTypeCommand();
    void ReadFromDeviceCommand();
    void SendDataCommand();
    // Reads the device through the wizard into a record of its own and shows how it differs from
    // the settings in the window, which stay as they are.
    void CompareWithDeviceCommand();
    // The compare window last opened (null once closed).
    QWidget* CompareWindow() const { return compare_; }
    void LineMonitorCommand();
    void SelectPortCommand();
    void ViewVersionCommand();
    void ExitCommand();

    // Selects a tab (1-3) as a click on it does, through the tab handler.
    void SelectTab(int tab);
    int CurrentTab() const { return lastTab_; }
    const QStringList& History() const { return history_; }
    // The page of a tab (1-3). The pages behind the first come into being when first needed
    // (shown, checked, focused), filled from the record as it stands then.
    EditorPage* Page(int tab);
    QWidget* PageContainer(int tab) const { return containers_.at(static_cast<size_t>(tab - 1)); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildMenus();
    void BuildFrame();
    EditorPage* BuildPage(int tab);
    void UpdateCaption();
    void ReadTypeLists();
    void RebuildHistoryMenu();
    void AddToHistory(const QString& path);
    bool ConfirmSave();
    void OpenFailed(const QString& path);
    void NoteSavedAsCp932(const QString& openedAs, const QString& savedTo);
    void OnTabChosen(int index);
    void NotAvailable();
    void SaveFailed(const QString& path, const SettingsSave& saved, BusyPointer& busy);
    void ApplyTransferOutcome(const TransferOutcome& outcome);
    void ShowComparison(const std::optional<SettingsRecord>& device, const QString& deviceName, bool deviceWasEmpty);

    SettingsDocument document_;
    const ProgramData& data_;
    MainWindowHooks hooks_;
    bool updateFlag_ = false;
    int lastTab_ = 1;
    bool inTabHandler_ = false;
    bool centred_ = false;
    QStringList history_;
    QString openProblem_;
    QString utf8File_;  // the file open was read as UTF-8; said once when it is saved as CP932

    QLabel* lblProsessMsg_ = nullptr;
    QLabel* lblVersion_ = nullptr;
    QTabBar* TabStrip1_ = nullptr;
    std::array<QWidget*, 3> containers_{};
    std::array<EditorPage*, 3> pages_{};  // null until built
    QAction* mnuChangeType_ = nullptr;
    QAction* mnuSep1_ = nullptr;
    QPointer<QWidget> compare_;
    std::array<QAction*, 10> mnuFileRef_{};
};
