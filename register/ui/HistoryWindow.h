#pragma once
// 履歴: the records of the register, one row a transfer or a monitor session, newest first,
// filtered as the user types and sorted by any column; rows are fetched as they are scrolled to.
// Two transfers chosen are compared with each other, one with the settings of the main window,
// or saved as a settings file; a session chosen opens with its lines, calls and timeline.
#include "register/Register.h"
#include "settings/SettingsRecord.h"

#include <QDialog>
#include <QSqlQueryModel>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

// The register's rows for the history window: the listing's query, its columns formatted.
class HistoryModel : public QSqlQueryModel {
public:
    enum Column { Time, Kind, File, Code, Port, Model, Version, Result, ColumnCount };
    explicit HistoryModel(Register& reg, QObject* parent = nullptr);
    // Runs the listing again for a filter text; the sort stays.
    void SetFilterText(const QString& text);
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order) override;
    int64_t IdAt(int row) const;
    TransferRecord RecordAt(int row) const;
    // The problem of the last query; empty when it ran.
    const QString& Problem() const { return problem_; }

private:
    void Run();

    Register& reg_;
    RegisterFilter filter_;
    RegisterColumn sort_ = RegisterColumn::Id;
    bool ascending_ = false;
    QString problem_;
};

class ProgramData;

// What the window needs of the main window: the program data that decodes and names the
// records' settings, and its settings and file, for 比較 with one record.
struct HistoryContext {
    const ProgramData* data = nullptr;
    std::function<SettingsRecord()> settings;
    std::function<QString()> fileName;
};

class HistoryWindow : public QDialog {
public:
    HistoryWindow(HistoryContext context, QWidget* parent);
    ~HistoryWindow() override;

    QLineEdit* txtFilter() const { return txtFilter_; }
    QTableView* lstRecords() const { return lstRecords_; }
    QLabel* lblCount() const { return lblCount_; }
    QPushButton* cmdCompare() const { return cmdCompare_; }
    QPushButton* cmdSave() const { return cmdSave_; }
    QPushButton* cmdOpen() const { return cmdOpen_; }
    QPushButton* cmdClose() const { return cmdClose_; }
    HistoryModel* Model() const { return model_.get(); }

    // The commands of the buttons.
    void CompareChosen();
    void SaveChosen();
    // Opens the chosen monitor session (SessionWindow).
    void OpenChosen();

private:
    std::vector<int64_t> ChosenIds() const;
    // The chosen rows are all transfers (or all sessions).
    bool ChosenAre(bool sessions) const;
    void Refresh();
    void Problem(const QString& text);

    HistoryContext context_;
    std::unique_ptr<Register> register_;
    std::unique_ptr<HistoryModel> model_;
    QLineEdit* txtFilter_ = nullptr;
    QTableView* lstRecords_ = nullptr;
    QLabel* lblCount_ = nullptr;
    QPushButton* cmdCompare_ = nullptr;
    QPushButton* cmdSave_ = nullptr;
    QPushButton* cmdOpen_ = nullptr;
    QPushButton* cmdClose_ = nullptr;
};

// Opens the window over parent, not modal; it deletes itself when closed.
HistoryWindow* ShowHistoryWindow(HistoryContext context, QWidget* parent);
