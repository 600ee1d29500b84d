/*
 * Implements the UI services with Qt's own widgets, so it needs a running QApplication and its GUI
 * thread. Dialogs are built on the stack, run modally over the active window and have their result
 * translated back into the program's own types. For a file dialog, the request's filter passes
 * through QtFilterFromPipes and BothCasesFilter, FileDialogFolder picks the starting folder, and
 * JapaneseFileListModel words the file list. The event and copy functions run pending events, so
 * other handlers of the program can be entered before they return.
 */
#include "platform/ui/QtUiServices.h"

#include "platform/ui/Fonts.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QInputDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSplitter>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

namespace {

// Null when no window of the program is active; the dialog then opens without a parent.
QWidget* ActiveParent() { return QApplication::activeWindow(); }

QMessageBox::Icon ToQtIcon(MsgIcon icon) {
    switch (icon) {
    case MsgIcon::Critical: return QMessageBox::Critical;
    case MsgIcon::Question: return QMessageBox::Question;
    case MsgIcon::Exclamation: return QMessageBox::Warning;
    case MsgIcon::Information: return QMessageBox::Information;
    case MsgIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

struct ButtonChoice {
    MsgAnswer answer;
    const char* text;  // UTF-8
    QMessageBox::ButtonRole role;
};

// The order matters: MessageBox adds the buttons in this order and counts defaultButton by it. The
// list is never empty, since a value outside the enum falls through to a single OK.
std::vector<ButtonChoice> ButtonsOf(MsgButtons buttons) {
    using R = QMessageBox::ButtonRole;
    switch (buttons) {
    case MsgButtons::Ok: return {{MsgAnswer::Ok, "OK", R::AcceptRole}};
    case MsgButtons::OkCancel: return {{MsgAnswer::Ok, "OK", R::AcceptRole}, {MsgAnswer::Cancel, "キャンセル", R::RejectRole}};
    case MsgButtons::AbortRetryIgnore:
        return {{MsgAnswer::Abort, "中止(&A)", R::RejectRole}, {MsgAnswer::Retry, "再試行(&R)", R::AcceptRole},
                {MsgAnswer::Ignore, "無視(&I)", R::AcceptRole}};
    case MsgButtons::YesNoCancel:
        return {{MsgAnswer::Yes, "はい(&Y)", R::YesRole}, {MsgAnswer::No, "いいえ(&N)", R::NoRole},
                {MsgAnswer::Cancel, "キャンセル", R::RejectRole}};
    case MsgButtons::YesNo: return {{MsgAnswer::Yes, "はい(&Y)", R::YesRole}, {MsgAnswer::No, "いいえ(&N)", R::NoRole}};
    case MsgButtons::RetryCancel:
        return {{MsgAnswer::Retry, "再試行(&R)", R::AcceptRole}, {MsgAnswer::Cancel, "キャンセル", R::RejectRole}};
    }
    return {{MsgAnswer::Ok, "OK", R::AcceptRole}};
}

}  // namespace

// Takes the parts in pairs of description and patterns; a last part without a partner is dropped.
// "設定ファイル (*.INI)|*.INI" becomes "設定ファイル (*.INI)", and patterns such as "*.INI;*.TXT" are
// separated by blanks, as Qt expects.
QString QtFilterFromPipes(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString desc = parts[i];
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // A description that already shows its patterns is cut at the first parenthesis, otherwise
        // they would appear twice.
        if (desc.contains(QLatin1Char('('))) out << desc.left(desc.indexOf(QLatin1Char('('))).trimmed() + QStringLiteral(" (") + patterns + QStringLiteral(")");
        else out << desc + QStringLiteral(" (") + patterns + QStringLiteral(")");
    }
    return out.join(QStringLiteral(";;"));
}

QString BothCasesFilter(const QString& qtFilter) {
    QStringList out;
    for (const QString& entry : qtFilter.split(QStringLiteral(";;"))) {
        const qsizetype open = entry.lastIndexOf(QLatin1Char('('));
        const qsizetype close = entry.lastIndexOf(QLatin1Char(')'));
        if (open < 0 || close < open) {
            out << entry;
            continue;
        }
        QStringList patterns = entry.mid(open + 1, close - open - 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // The loop runs over this copy because patterns grows inside it.
        const QStringList given = patterns;
        for (const QString& p : given)
            for (const QString& variant : {p.toLower(), p.toUpper()})
                if (!patterns.contains(variant)) patterns << variant;
        out << entry.left(open + 1) + patterns.join(QLatin1Char(' ')) + entry.mid(close);
    }
    return out.join(QStringLiteral(";;"));
}

MsgAnswer QtUiServices::MessageBox(const QString& title, const QString& text, MsgIcon icon, MsgButtons buttons,
                                   int defaultButton) {
    QMessageBox box(ToQtIcon(icon), title, text, QMessageBox::NoButton, ActiveParent());
    // Pairs each button with its answer in display order, so the default can be picked by position
    // and the clicked button looked up afterwards.
    std::vector<std::pair<QAbstractButton*, MsgAnswer>> map;
    const auto choices = ButtonsOf(buttons);
    for (const ButtonChoice& s : choices) map.emplace_back(box.addButton(QString::fromUtf8(s.text), s.role), s.answer);
    // Brings the 1-based number into range before making it an index: with three buttons, 0
    // selects the first and 5 the third.
    int d = std::clamp(defaultButton, 1, static_cast<int>(map.size())) - 1;
    box.setDefaultButton(qobject_cast<QPushButton*>(map[d].first));
    // Escape answers Cancel, or No, or the only button.
    for (auto& [button, answer] : map)
        if (answer == MsgAnswer::Cancel || (answer == MsgAnswer::No && !box.escapeButton())) box.setEscapeButton(button);
    if (map.size() == 1) box.setEscapeButton(map[0].first);
    box.exec();
    for (auto& [button, answer] : map)
        if (box.clickedButton() == button) return answer;
    // Reached only when none of the added buttons was clicked: a single button gives its own
    // answer, a larger set gives Cancel.
    return choices.size() == 1 ? choices[0].answer : MsgAnswer::Cancel;
}

std::optional<QString> QtUiServices::InputBox(const QString& title, const QString& prompt, const QString& defaultText) {
    QInputDialog dialog(ActiveParent());
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextValue(defaultText);
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QStringLiteral("キャンセル"));
    // Accepting an empty field returns an empty string, which callers can tell from the nullopt of
    // a cancel.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.textValue();
}

// Tries the requested folder, then the folder of the proposed file, then the documents folder, and
// falls back to the home folder. Each of the first three must exist as a directory to be taken.
QString FileDialogFolder(const FileDialogRequest& r) {
    if (!r.initialDir.isEmpty() && QFileInfo(r.initialDir).isDir()) return QFileInfo(r.initialDir).absoluteFilePath();
    const QFileInfo file(r.fileName);
    // A bare file name is skipped here, because QFileInfo would resolve it against the working
    // directory.
    if (!r.fileName.isEmpty() && file.isAbsolute() && QFileInfo(file.absolutePath()).isDir()) return file.absolutePath();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
    return QDir::homePath();
}

// Rewrites only the display text of columns 1 to 3. Other roles, the name column and a source that
// is no QFileSystemModel get the source's data unchanged.
QVariant JapaneseFileListModel::data(const QModelIndex& index, int role) const {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (!files || role != Qt::DisplayRole || !index.isValid()) return QIdentityProxyModel::data(index, role);
    const QModelIndex source = mapToSource(index);
    const QFileInfo info = files->fileInfo(source);
    switch (index.column()) {
    case 1:  // size, in KB rounded up as the system's dialog counts
        if (info.isDir()) return QString();
        // Adding 1023 before dividing rounds up: 1 byte shows as 1 KB, 1025 bytes as 2 KB and an
        // empty file as 0 KB.
        return QLocale(QLocale::Japanese, QLocale::Japan).toString((info.size() + 1023) / 1024) + QStringLiteral(" KB");
    case 2:
        if (info.isDir()) return QStringLiteral("ファイル フォルダー");
        if (info.suffix().isEmpty()) return QStringLiteral("ファイル");
        return info.suffix().toUpper() + QStringLiteral(" ファイル");
    case 3: return files->lastModified(source).toString(QStringLiteral("yyyy/MM/dd H:mm"));
    default: return QIdentityProxyModel::data(index, role);
    }
}

QVariant JapaneseFileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Indexed by column, so the order must match the cases in data().
    static const char16_t* const kHeads[] = {u"名前", u"サイズ", u"種類", u"更新日時"};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 4)
        return QString::fromUtf16(kHeads[section]);
    return QIdentityProxyModel::headerData(section, orientation, role);
}

std::optional<QString> QtUiServices::FileDialog(const FileDialogRequest& r) {
    QFileDialog dialog(ActiveParent(), r.title, FileDialogFolder(r), BothCasesFilter(QtFilterFromPipes(r.filter)));
    // Has to come before the proxy model and the findChild calls, which work on the widgets of
    // Qt's own dialog. A native dialog has none of them.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);  // the list below is ours
    // The dialog is the model's parent and deletes it.
    dialog.setProxyModel(new JapaneseFileListModel(&dialog));
    // Room for the Japanese names of the places and the columns.
    dialog.resize(Twips(10800), Twips(6000));
    // Found by the object names Qt gives its inner widgets; if one is not found, that part keeps
    // its default sizes. The two widths, 120 and 600 pixels, add up to the 720 of the dialog.
    if (auto* sidebar = dialog.findChild<QSplitter*>(QStringLiteral("splitter"))) sidebar->setSizes({Twips(1800), Twips(9000)});
    if (auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        const int widths[] = {2700, 1050, 1950, 1950};
        for (int column = 0; column < 4; ++column) list->header()->resizeSection(column, Twips(widths[column]));
    }
    dialog.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving may name a file that does not exist yet, opening may not.
    dialog.setFileMode(r.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Overwriting is asked by the caller in its own words.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    // The dialog's own words in Japanese, as the rest of the program speaks.
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("ファイルの場所:"));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("ファイル名(&N):"));
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("ファイルの種類:"));
    dialog.setLabelText(QFileDialog::Accept, r.save ? QStringLiteral("保存(&S)") : QStringLiteral("開く(&O)"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("キャンセル"));
    if (!r.defaultExt.isEmpty()) dialog.setDefaultSuffix(r.defaultExt);
    // Only the name is passed, since a full path could move the dialog away from the folder chosen
    // above.
    if (!r.fileName.isEmpty()) dialog.selectFile(QFileInfo(r.fileName).fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return QDir::toNativeSeparators(QFileInfo(dialog.selectedFiles().first()).absoluteFilePath());
}

// Calls nest: two "on" calls set one override cursor, and only the second "off" restores it. An
// "off" without a matching "on" is ignored, so the depth never goes below zero.
void QtUiServices::SetBusyCursor(bool on) {
    if (on) {
        if (busyDepth_++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (busyDepth_ > 0) {
        if (--busyDepth_ == 0) QApplication::restoreOverrideCursor();
    }
}

void QtUiServices::DoEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

// Handles what is already queued before sleeping. With maxMs of zero or less it does no more than
// DoEvents.
void QtUiServices::WaitForEvents(int maxMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (maxMs <= 0) return;
    // Sleep in the event dispatcher until an event or the time-out arrives.
    QTimer wake;
    // WaitForMoreEvents has no time limit of its own; the timer's expiry is the event that ends
    // the sleep when nothing else happens.
    wake.setSingleShot(true);
    wake.start(maxMs);
    if (auto* d = QAbstractEventDispatcher::instance()) d->processEvents(QEventLoop::WaitForMoreEvents);
    // Runs whatever else became due during the sleep before the caller polls again.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Truncates an existing target, so any question about overwriting must be settled before the call.
// An empty source gives an empty target and true.
bool QtUiServices::CopyFileWithProgress(const QString& from, const QString& to, const QString& progressTitle) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) return false;
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const qint64 total = in.size();
    std::unique_ptr<QProgressDialog> progress;
    constexpr qint64 kShowAbove = 4 * 1024 * 1024;  // small files copy without a window
    if (total > kShowAbove) {
        progress = std::make_unique<QProgressDialog>(progressTitle, QString(), 0, 1000, ActiveParent());
        progress->setWindowTitle(progressTitle);
        progress->setWindowModality(Qt::WindowModal);
        progress->show();
    }
    qint64 done = 0;
    QByteArray buf;
    while (!in.atEnd()) {
        buf = in.read(256 * 1024);
        if (buf.isEmpty() && in.error() != QFile::NoError) return false;
        if (out.write(buf) != buf.size()) return false;
        done += buf.size();
        if (progress) {
            // Progress counts in thousandths: in an 8 MiB file the first 256 KiB block gives 31.
            // The events run after it keep the window painted during the copy.
            progress->setValue(static_cast<int>(done * 1000 / std::max<qint64>(total, 1)));
            QCoreApplication::processEvents();
        }
    }
    // Data may still sit in QFile's buffer, so a late write error shows only here.
    return out.flush();
}

// fromLocalFile encodes characters such as "#" that would otherwise be read as part of the URL's
// syntax.
bool QtUiServices::OpenWithAssociatedProgram(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
