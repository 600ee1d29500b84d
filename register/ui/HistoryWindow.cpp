/*
 * Shows the register's records in a table that can be filtered and sorted, and compares, saves or
 * opens the chosen ones. A change of filter or sort order makes HistoryModel run its query again;
 * the model reset and changes of selection lead to Refresh, which sets the buttons and the count.
 * The window owns the register and the model, and the model keeps a reference to the register, so
 * the model must be destroyed first. The actions check the selection again themselves, since
 * activating a row reaches them without going through the buttons.
 */
#include "register/ui/HistoryWindow.h"

#include "editor/MainWindowTexts.h"
#include "editor/SettingsCompare.h"
#include "editor/ui/DifferencesWindow.h"
#include "platform/UiServices.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Fonts.h"
#include "register/TransferRecording.h"
#include "register/ui/SessionWindow.h"
#include "settings/ProgramData.h"
#include "settings/SettingsFile.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlRecord>
#include <QTableView>
#include <QVBoxLayout>

namespace {

const QString kTitle = QStringLiteral("履歴");

// Ties the table's columns to the register's. A column outside the table, such as the -1 Qt uses
// for no sorting, sorts by id.
RegisterColumn SortColumn(int column) {
    switch (column) {
    case HistoryModel::Time: return RegisterColumn::Started;
    case HistoryModel::Kind: return RegisterColumn::Kind;
    case HistoryModel::File: return RegisterColumn::File;
    case HistoryModel::Code: return RegisterColumn::Code;
    case HistoryModel::Port: return RegisterColumn::Port;
    case HistoryModel::Model: return RegisterColumn::Model;
    case HistoryModel::Version: return RegisterColumn::Version;
    case HistoryModel::Result: return RegisterColumn::Result;
    default: return RegisterColumn::Id;
    }
}

// Names a record as one side of a comparison, by its id, start time and kind.
QString RecordName(const TransferRecord& r) {
    return QStringLiteral("記録 %1 (%2 %3)").arg(r.id).arg(RecordTimeText(r.started), TransferKindText(r.kind));
}

}  // namespace

// reg is held by reference and must outlive the model. The query runs at once, so the model has
// rows before a view is attached.
HistoryModel::HistoryModel(Register& reg, QObject* parent) : QSqlQueryModel(parent), reg_(reg) { Run(); }

// Trimmed in the same way as in HistoryWindow::Refresh; if the two differed, the count would not
// fit the rows shown.
void HistoryModel::SetFilterText(const QString& text) {
    filter_.text = text.trimmed();
    Run();
}

// The view calls this when a heading is clicked. Sorting is done by a new query, not on the
// fetched rows.
void HistoryModel::sort(int column, Qt::SortOrder order) {
    sort_ = SortColumn(column);
    ascending_ = order == Qt::AscendingOrder;
    Run();
}

void HistoryModel::Run() {
    // Cleared first, so the problem of an earlier query does not remain after one that works.
    problem_.clear();
    QSqlQuery query = reg_.ListQuery(filter_, sort_, ascending_, &problem_, false);
    // Rows are fetched as the view scrolls to them.
    setQuery(std::move(query));
}

// The query has the columns of the register, not those shown, so the base class's count would not
// fit. Rows have no children, hence 0 under a valid parent.
int HistoryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

// record() collects the row's fields through data() with Qt::EditRole, so it depends on that role
// giving stored values.
TransferRecord HistoryModel::RecordAt(int row) const { return Register::RecordFromRow(record(row)); }

// The id is not among the shown columns, so it is taken by its field name.
int64_t HistoryModel::IdAt(int row) const { return record(row).value(QStringLiteral("id")).toLongLong(); }

QVariant HistoryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    // Must come before RecordAt below: record() calls back into data() with this role, and without
    // the early return the two would call each other without end. Here the column counts the
    // query's fields, not the table's columns.
    if (role == Qt::EditRole) return QSqlQueryModel::data(index, role);   // the stored values, for record()
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    // A shown cell may combine several fields, so its text is made from the whole record.
    const TransferRecord r = RecordAt(index.row());
    // The result's tip repeats the cell's text, which the column may be too narrow to show; the
    // other columns share a tip with the id, user, host and block counts.
    if (role == Qt::ToolTipRole && index.column() == Result) return RecordResultText(r);
    if (role == Qt::ToolTipRole)
        return QStringLiteral("記録 %1　%2@%3　ブロック 確認 %4 / 書込 %5").arg(r.id).arg(r.userName, r.hostName).arg(r.blocksChecked).arg(r.blocksWritten);
    switch (index.column()) {
    case Time: return RecordTimeText(r.started);
    case Kind: return TransferKindText(r.kind);
    case File: return r.filePath;
    case Code: return r.idCode;
    case Port: return RecordPortText(r);
    case Model: return RecordModelText(r);
    case Version: return r.firmwareVersion;
    case Result: return RecordResultText(r);
    default: return {};
    }
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QSqlQueryModel::headerData(section, orientation, role);
    // The order must match the column values used in data() and SortColumn. value() gives an empty
    // string for a section outside the list.
    static const QStringList names = {QStringLiteral("日時"), QStringLiteral("種類"), QStringLiteral("設定ファイル"), QStringLiteral("識別コード"),
                                      QStringLiteral("ポート"), QStringLiteral("機種"), QStringLiteral("バージョン"), QStringLiteral("結果")};
    return names.value(section);
}

// The window opens even when the register cannot: the reason then takes the place of the count,
// and the filter and table are disabled.
HistoryWindow::HistoryWindow(HistoryContext context, QWidget* parent) : QDialog(parent), context_(std::move(context)) {
    setObjectName(QStringLiteral("frmHistory"));
    setWindowTitle(kTitle);
    setFont(WinFont(QStringLiteral("ＭＳ Ｐゴシック"), 9));

    auto* lblFilter = new QLabel(QStringLiteral("絞り込み(&F):"), this);
    lblFilter->setObjectName(QStringLiteral("lblFilter"));
    txtFilter_ = new QLineEdit(this);
    txtFilter_->setObjectName(QStringLiteral("txtFilter"));
    txtFilter_->setPlaceholderText(QStringLiteral("ファイル名、識別コード、ポート、電話番号"));
    // Makes Alt+F in the label move the focus to the filter field.
    lblFilter->setBuddy(txtFilter_);
    SetAccessible(txtFilter_, QStringLiteral("絞り込み"));
    SetTip(txtFilter_, QStringLiteral("入力した文字をファイル名、識別コード、ポート、通報先の電話番号に含む記録だけを表示します"));
    lblCount_ = new QLabel(this);
    lblCount_->setObjectName(QStringLiteral("lblCount"));

    lstRecords_ = new QTableView(this);
    lstRecords_->setObjectName(QStringLiteral("lstRecords"));
    lstRecords_->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstRecords_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstRecords_->setAlternatingRowColors(true);
    lstRecords_->setWordWrap(false);
    lstRecords_->verticalHeader()->hide();
    lstRecords_->verticalHeader()->setDefaultSectionSize(lstRecords_->fontMetrics().height() + 6);
    lstRecords_->horizontalHeader()->setStretchLastSection(true);
    // Tab then leaves the table for the next control instead of walking through the cells.
    lstRecords_->setTabKeyNavigation(false);
    // QTableView has no accessor for its corner button, so it is looked up among the children.
    for (QAbstractButton* corner : lstRecords_->findChildren<QAbstractButton*>())   // selects every row
        SetAccessible(corner, QStringLiteral("すべて選択"));
    SetAccessible(lstRecords_, QStringLiteral("転送と監視の記録"));
    SetTip(lstRecords_, QStringLiteral("転送と監視の記録です。新しいものが上です。見出しをクリックするとその列で並べ替えます。"
                                       "転送を2件選ぶと比較、1件選ぶと画面の設定との比較や設定ファイルとしての保存ができます。"
                                       "監視の記録は開くと受信した行と通話を表示します"));

    cmdCompare_ = new QPushButton(QStringLiteral("比較(&C)"), this);
    cmdCompare_->setObjectName(QStringLiteral("cmdCompare"));
    SetAccessible(cmdCompare_, QStringLiteral("比較"));
    SetTip(cmdCompare_, QStringLiteral("選んだ2件の記録どうし、または選んだ1件と画面の設定を比べます"));
    cmdSave_ = new QPushButton(QStringLiteral("設定ファイルとして保存(&S)..."), this);
    cmdSave_->setObjectName(QStringLiteral("cmdSave"));
    SetAccessible(cmdSave_, QStringLiteral("設定ファイルとして保存"));
    SetTip(cmdSave_, QStringLiteral("選んだ記録の本体の設定内容を設定ファイルとして保存します"));
    cmdOpen_ = new QPushButton(QStringLiteral("開く(&O)"), this);
    cmdOpen_->setObjectName(QStringLiteral("cmdOpen"));
    SetAccessible(cmdOpen_, QStringLiteral("開く"));
    SetTip(cmdOpen_, QStringLiteral("選んだ監視の記録の受信した行、通話の一覧とタイムラインを表示します"));
    cmdClose_ = new QPushButton(QStringLiteral("閉じる"), this);
    cmdClose_->setObjectName(QStringLiteral("cmdClose"));
    // This caption has no "&" shortcut mark, so it can serve as the accessible name; the other
    // buttons need theirs spelled out.
    SetAccessible(cmdClose_, cmdClose_->text());
    SetTip(cmdClose_, QStringLiteral("このウィンドウを閉じます"));

    auto* top = new QHBoxLayout;
    top->addWidget(lblFilter);
    top->addWidget(txtFilter_, 1);
    top->addSpacing(Twips(240));
    top->addWidget(lblCount_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdCompare_);
    buttons->addWidget(cmdSave_);
    buttons->addWidget(cmdOpen_);
    buttons->addStretch();
    buttons->addWidget(cmdClose_);
    auto* body = new QVBoxLayout(this);
    body->setContentsMargins(Twips(240), Twips(180), Twips(240), Twips(180));
    body->setSpacing(Twips(120));
    body->addLayout(top);
    body->addWidget(lstRecords_, 1);
    body->addLayout(buttons);
    resize(Twips(17400), Twips(6600));

    QString problem;
    if (const std::optional<RegisterLocation> location = ConfiguredRegisterLocation(&problem))
        register_ = Register::Open(*location, &problem);
    if (register_) {
        model_ = std::make_unique<HistoryModel>(*register_);
        lstRecords_->setModel(model_.get());
        // Needs the model in place: enabling sorting sorts at once by the header's present
        // indicator, and later changes of the indicator reach the model's sort(). The next line
        // makes the list open with the newest record first.
        lstRecords_->setSortingEnabled(true);
        lstRecords_->horizontalHeader()->setSortIndicator(HistoryModel::Time, Qt::DescendingOrder);
        // Seven widths for eight columns: the last, the result, stretches over the space that is
        // left.
        const int widths[] = {2600, 700, 4200, 1300, 2400, 1700, 1300};
        for (int c = 0; c < int(std::size(widths)); ++c) lstRecords_->setColumnWidth(c, Twips(widths[c]));
        setWindowTitle(kTitle + QStringLiteral(" - ") + register_->Location().Display());
        connect(txtFilter_, &QLineEdit::textChanged, this, [this](const QString& text) {
            model_->SetFilterText(text);
            Refresh();
        });
        // The selection model is created by setModel, so this connection cannot be made earlier,
        // and it would be lost if another model were set.
        connect(lstRecords_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { Refresh(); });
        // A model reset clears the selection without a selectionChanged signal; without this
        // connection the buttons would stay enabled for rows no longer chosen.
        connect(model_.get(), &QAbstractItemModel::modelReset, this, [this] { Refresh(); });
        // Enter or a double click, depending on the platform. Monitor sessions are opened; a
        // selection of transfers, or a mixed one, goes to the comparison, which does its own
        // checks.
        connect(lstRecords_, &QAbstractItemView::activated, this, [this] {
            if (ChosenAre(true)) OpenChosen();
            else CompareChosen();
        });
    } else {
        // Register errors can be long, so the label may wrap.
        lblCount_->setText(problem);
        lblCount_->setWordWrap(true);
        txtFilter_->setEnabled(false);
        lstRecords_->setEnabled(false);
    }
    connect(cmdCompare_, &QPushButton::clicked, this, &HistoryWindow::CompareChosen);
    connect(cmdSave_, &QPushButton::clicked, this, &HistoryWindow::SaveChosen);
    connect(cmdOpen_, &QPushButton::clicked, this, &HistoryWindow::OpenChosen);
    connect(cmdClose_, &QPushButton::clicked, this, &QDialog::close);
    // Sets the buttons for an empty selection; with a register it also fills in the count.
    Refresh();
}

// The table is a child widget and is deleted only after the members are gone, so it is detached
// from the model by hand here.
HistoryWindow::~HistoryWindow() {
    // The model's query goes before the register's connection.
    if (lstRecords_) lstRecords_->setModel(nullptr);
    model_.reset();
}

// The ids come in the selection's order, which need not be that of the rows or of time;
// CompareChosen sorts its two by start time for that reason.
std::vector<int64_t> HistoryWindow::ChosenIds() const {
    std::vector<int64_t> ids;
    if (!model_ || !lstRecords_->selectionModel()) return ids;
    for (const QModelIndex& row : lstRecords_->selectionModel()->selectedRows()) ids.push_back(model_->IdAt(row.row()));
    return ids;
}

// True when every chosen row is a monitor session (sessions true) or when none is (sessions
// false). An empty or mixed selection gives false both ways, so ChosenAre(false) is not the
// opposite of ChosenAre(true): with one session and one write chosen, both are false.
bool HistoryWindow::ChosenAre(bool sessions) const {
    if (!model_ || !lstRecords_->selectionModel()) return false;
    const QModelIndexList rows = lstRecords_->selectionModel()->selectedRows();
    if (rows.isEmpty()) return false;
    for (const QModelIndex& row : rows)
        if ((model_->RecordAt(row.row()).kind == TransferKind::Monitor) != sessions) return false;
    return true;
}

void HistoryWindow::Refresh() {
    const size_t chosen = ChosenIds().size();
    const bool transfers = ChosenAre(false);
    // Two transfers are compared with each other; a single one needs the open settings, which the
    // context may not provide.
    cmdCompare_->setEnabled(transfers && (chosen == 2 || (chosen == 1 && context_.settings)));
    cmdSave_->setEnabled(transfers && chosen == 1);
    cmdOpen_->setEnabled(chosen == 1 && ChosenAre(true));
    // Without a model the label keeps the reason the register did not open.
    if (!model_) return;
    // After a failed query its problem is shown instead of a count.
    if (!model_->Problem().isEmpty()) {
        lblCount_->setText(model_->Problem());
        return;
    }
    QString problem;
    RegisterFilter filter;
    filter.text = txtFilter_->text().trimmed();
    // Counted by the register, because the model fetches rows as the view scrolls and rowCount()
    // covers just those fetched so far. A negative count means the counting failed, with the
    // reason in problem.
    const int64_t count = register_->Count(filter, &problem);
    lblCount_->setText(count < 0 ? problem : QStringLiteral("%1 件").arg(count));
}

void HistoryWindow::Problem(const QString& text) { Ui().MessageBox(kTitle, text, MsgIcon::Exclamation, MsgButtons::Ok); }

void HistoryWindow::CompareChosen() {
    const std::vector<int64_t> ids = ChosenIds();
    // Activating a row can lead here with three records chosen, while the button is disabled;
    // nothing happens then.
    if (!register_ || !context_.data || ids.empty() || ids.size() > 2) return;
    QString problem;
    std::optional<TransferRecord> first = register_->Get(ids[0], &problem);
    // problem holds the text of whichever step failed, the fetch or the decode. A record without a
    // device image ends here with a message.
    std::optional<SettingsRecord> a = first ? SettingsOfRecord(*first, *context_.data, &problem) : std::nullopt;
    if (!a) return Problem(problem);
    if (ids.size() == 1) {
        if (!context_.settings) return;
        // The open settings first, as the window's own compare shows them.
        const SettingsRecord open = context_.settings();
        const SettingsComparison result = CompareSettings(open, *a, *context_.data);
        // A nonzero unbuildable means there is no comparison to show, just the reason in
        // result.problem.
        if (result.unbuildable != 0) return Problem(result.problem);
        CompareSides sides;
        sides.title = QStringLiteral("記録と比較");
        sides.b = QStringLiteral("記録");
        sides.whenEqual = QStringLiteral("記録の設定は画面の設定と一致しています。");
        // fileName may be unset in the context; the side of the open settings then gets an empty
        // name.
        ShowCompareWindow(result, context_.fileName ? context_.fileName() : QString(), RecordName(*first), this, sides);
        return;
    }
    std::optional<TransferRecord> second = register_->Get(ids[1], &problem);
    std::optional<SettingsRecord> b = second ? SettingsOfRecord(*second, *context_.data, &problem) : std::nullopt;
    if (!b) return Problem(problem);
    // The older record first.
    if (first->started > second->started) {
        // Records and settings must be swapped together, or each name would stand over the other
        // record's settings. Records with equal start times keep the order of the selection.
        std::swap(first, second);
        std::swap(a, b);
    }
    const SettingsComparison result = CompareSettings(*a, *b, *context_.data);
    if (result.unbuildable != 0) return Problem(result.problem);
    CompareSides sides;
    sides.title = QStringLiteral("記録どうしの比較");
    sides.a = QStringLiteral("前の記録");
    sides.b = QStringLiteral("後の記録");
    sides.whenEqual = QStringLiteral("２つの記録の設定は一致しています。");
    ShowCompareWindow(result, RecordName(*first), RecordName(*second), this, sides);
}

void HistoryWindow::SaveChosen() {
    const std::vector<int64_t> ids = ChosenIds();
    if (!register_ || !context_.data || ids.size() != 1) return;
    QString problem;
    // Decoded before the dialog opens, so nobody is asked for a file name for a record that cannot
    // be saved.
    const std::optional<SettingsRecord> settings = RecordedSettings(*register_, ids[0], *context_.data, &problem);
    if (!settings) return Problem(problem);
    FileDialogRequest r;
    r.save = true;
    r.title = QStringLiteral("設定ファイルとして保存");
    r.filter = SettingsFileFilter();
    r.defaultExt = QStringLiteral("INI");
    // Record 12 is offered as "記録12.INI".
    r.fileName = QStringLiteral("記録%1.INI").arg(ids[0]);
    const std::optional<QString> path = Ui().FileDialog(r);
    // The dialog was cancelled, so nothing is written and no message shown.
    if (!path || path->isEmpty()) return;
    // The normal save: the question before a file is replaced, its backup.
    SaveMode mode = SaveMode::Overwrite;
    if (const std::optional<SaveQuestion> question = OverwriteQuestion(*path)) {
        // Any answer but Yes leaves the existing file as it is. After a Yes, Confirmed tells
        // SaveSettings that the question has been answered.
        if (Ui().MessageBox(question->title, question->text, MsgIcon::Question, MsgButtons::YesNo) != MsgAnswer::Yes) return;
        mode = SaveMode::Confirmed;
    }
    // SaveSettings calls back here when it copies a file, so the copy runs with the interface's
    // progress display.
    const SettingsSave saved = SaveSettings(*path, *settings, mode, [](const QString& from, const QString& to, const QString& title) {
        return Ui().CopyFileWithProgress(from, to, title);
    });
    // Any outcome but Written is reported with the path and the reason.
    if (saved.outcome != SettingsSave::Written) Problem(*path + QStringLiteral(" に保存できませんでした。") + saved.reason);
}

void HistoryWindow::OpenChosen() {
    const std::vector<int64_t> ids = ChosenIds();
    // Checked again because a row can be activated while several sessions are chosen; this opens
    // just a single one.
    if (!register_ || ids.size() != 1 || !ChosenAre(true)) return;
    QString problem;
    if (!ShowSessionWindow(*register_, ids[0], this, &problem)) Problem(problem);
}

// Returns at once with the window open. It deletes itself when closed, so the caller must not
// delete it, nor use the pointer after that without a guard such as QPointer.
HistoryWindow* ShowHistoryWindow(HistoryContext context, QWidget* parent) {
    auto* w = new HistoryWindow(std::move(context), parent);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}
