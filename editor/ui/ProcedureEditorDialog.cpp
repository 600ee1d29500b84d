/*
 * Runs a dialog in which the user picks a procedure or types one, and sees at once what it does
 * and whether it is acceptable. Init fills the combo box and starts the chain: SelectionChanged
 * loads the chosen entry into the text box, TextChanged writes the text back to that entry, and
 * Refresh derives the other controls from it. The lists belong to the caller and are changed while
 * the user types. Ok copies the chosen text out and sets the result flag before closing.
 */
#include "editor/ui/ProcedureEditorDialog.h"

#include "editor/DestinationRules.h"
#include "editor/ProcedureEditing.h"
#include "editor/ui/OutsideLineDialog.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Fonts.h"
#include "settings/SettingsRecord.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// Takes twips and converts each value on its own. The parent widget owns the label, so callers may
// drop the returned pointer.
QLabel* MakeLabel(QWidget* parent, const QString& text, int x, int y, int w, int h) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(Twips(x), Twips(y), Twips(w), Twips(h));
    return label;
}

}  // namespace

// The two lists are kept as references, so they must outlive the dialog. Init has to be called
// afterwards to fill the combo box.
ProcedureEditorDialog::ProcedureEditorDialog(const ProcedureEditorLayout& layout, StringList& procedures,
                                             StringList& notes, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), procedures_(procedures),
      notes_(notes) {
    setWindowTitle(layout.caption);
    setFont(WinFont(QStringLiteral("MS UI Gothic"), 9));
    setFixedSize(Twips(5835), Twips(layout.heightTwips));

    QLabel* label1 = MakeLabel(this, layout.label1, 120, 120, layout.label1Width, 255);
    cmbCenter_ = new QComboBox(this);
    cmbCenter_->setGeometry(Twips(layout.comboX), Twips(97), Twips(layout.comboWidth), Twips(300));
    // A font wider than the one the places were made for: the list gives way to its label.
    const int overflow = label1->sizeHint().width() - label1->width();
    // With a label 20 pixels too narrow, the label grows by 20 and the list's left edge moves
    // right by 20. Its right edge stays put, so the list gets narrower and still fits the window.
    if (overflow > 0) {
        label1->resize(label1->sizeHint().width(), label1->height());
        cmbCenter_->setGeometry(cmbCenter_->geometry().adjusted(overflow, 0, 0, 0));
    }
    label1->setBuddy(cmbCenter_);
    cmbCenter_->setAccessibleName(layout.label1);

    lblInfo_ = MakeLabel(this, QString(), 90, 480, 5655, 1575);
    lblInfo_->setFrameShape(QFrame::Box);
    lblInfo_->setWordWrap(true);
    lblInfo_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Without this the label would not paint the palette's Window colour set below.
    lblInfo_->setAutoFillBackground(true);
    QPalette infoPalette = lblInfo_->palette();
    infoPalette.setColor(QPalette::Window, QColor(255, 255, 192));
    lblInfo_->setPalette(infoPalette);

    lblCmd_ = MakeLabel(this, QStringLiteral("手順文字列"), 120, 2160, 1095, 255);
    // Without outerButton cmdOuter_ stays null, which is why Refresh tests it before use.
    if (layout.outerButton) {
        cmdOuter_ = new QPushButton(QStringLiteral("外線発信番号..."), this);
        cmdOuter_->setGeometry(Twips(4320), Twips(2160), Twips(1455), Twips(315));
        cmdOuter_->setAutoDefault(false);
        connect(cmdOuter_, &QPushButton::clicked, this, &ProcedureEditorDialog::OuterClicked);
    }
    txtCmd_ = new QPlainTextEdit(this);
    txtCmd_->setGeometry(Twips(120), Twips(2520), Twips(5655), Twips(495));
    // Tab would otherwise be typed into the procedure as a character.
    txtCmd_->setTabChangesFocus(true);
    txtCmd_->installEventFilter(this);
    lblCmd_->setBuddy(txtCmd_);
    txtCmd_->setAccessibleName(QStringLiteral("手順文字列"));

    QLabel* label4 = MakeLabel(this, QStringLiteral("手順詳細"), 120, 3120, 1095, 255);
    lstCommand_ = new QListWidget(this);
    lstCommand_->setGeometry(Twips(120), Twips(3360), Twips(2655), Twips(2400));
    label4->setBuddy(lstCommand_);
    lstCommand_->setAccessibleName(QStringLiteral("手順詳細"));

    MakeLabel(this, QStringLiteral("文字の説明"), layout.label5X, 3120, 1095, 255);
    label3_ = MakeLabel(this, QStringLiteral("コマンドの説明"), 2880, 3360, 2895, 2535);
    label3_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label3_->setWordWrap(true);
    // The geometry has to be set before this, because the text is fitted to the label's contents
    // width.
    label3_->setText(FitLines(ProcedureCommandHelp().join(QLatin1Char('\n')), label3_->fontMetrics(),
                              label3_->contentsRect().width()) +
                     QLatin1Char('\n'));

    cmdOK_ = new QPushButton(QStringLiteral("OK"), this);
    cmdOK_->setGeometry(Twips(120), Twips(6000), Twips(1215), Twips(375));
    cmdOK_->setDefault(true);
    cmdCancel_ = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
    cmdCancel_->setGeometry(Twips(4440), Twips(6000), Twips(1335), Twips(375));
    // Keeps Cancel from becoming the default button when it has the focus, so that Enter stays
    // with OK.
    cmdCancel_->setAutoDefault(false);
    connect(cmdOK_, &QPushButton::clicked, this, &ProcedureEditorDialog::Ok);
    connect(cmdCancel_, &QPushButton::clicked, this, &QDialog::reject);

    SetTip(cmbCenter_, layout.comboTooltip);
    SetTip(txtCmd_, layout.textTooltip);
    SetTip(lstCommand_, QStringLiteral("手順文字列が実際に行う動作が表示されます。"));

    // Clearing and refilling the combo box also emits this signal, so filling_ mutes it until the
    // list is complete.
    connect(cmbCenter_, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_) SelectionChanged();
    });
    connect(txtCmd_, &QPlainTextEdit::textChanged, this, &ProcedureEditorDialog::TextChanged);
}

// A position outside the list falls back to entry 0: with 5 entries, both -1 and 5 select the
// first. The explicit SelectionChanged at the end replaces the signals muted during filling.
void ProcedureEditorDialog::Init(int16_t position) {
    result_ = false;
    filling_ = true;
    cmbCenter_->clear();
    for (int32_t i = 0; i < procedures_.Count(); ++i) cmbCenter_->addItem(*procedures_.Strings(i));
    cmbCenter_->setCurrentIndex(position >= 0 && position < cmbCenter_->count() ? position : 0);
    filling_ = false;
    SelectionChanged();
}

void ProcedureEditorDialog::SelectionChanged() {
    const int at = cmbCenter_->currentIndex();
    // A missing object falls back to a default value, so an empty optional is never dereferenced.
    const QString procedure = procedures_.GetObject(at).value_or({}).toText();
    if (txtCmd_->toPlainText() == procedure) Refresh();
    else txtCmd_->setPlainText(procedure);  // the text handler refreshes
}

// The combo box index has already moved when SelectionChanged sets the text, so the write goes to
// the newly chosen entry and not to the one just left.
void ProcedureEditorDialog::TextChanged() {
    const int at = cmbCenter_->currentIndex();
    (void)procedures_.PutObject(at, ListValue::Text(txtCmd_->toPlainText()));  // nothing chosen: nothing to change
    Refresh();
}

void ProcedureEditorDialog::Refresh() {
    const int at = cmbCenter_->currentIndex();
    const QString text = txtCmd_->toPlainText();
    // Typing is possible only in entry 0; the text of the others is shown greyed.
    txtCmd_->setEnabled(at == 0);

    lstCommand_->clear();
    const QString procedure = procedures_.GetObject(at).value_or({}).toText();
    lstCommand_->addItems(ExplanationLines(procedure));

    if (at >= 0) {
        // Notes are found by entry name and not by index, so the two lists need not be in the same
        // order.
        const int32_t note = notes_.IndexOf(cmbCenter_->itemText(at));
        if (note >= 0) lblInfo_->setText(notes_.GetObject(note)->toText());
    }

    const bool ok = at >= 0 && IsAcceptableProcedure(text);
    cmdOK_->setEnabled(ok);
    QPalette p = lblCmd_->palette();
    // The normal colour is read from the dialog's palette and not the label's, which may still
    // hold the red of an earlier call.
    p.setColor(QPalette::WindowText, ok ? palette().color(QPalette::ButtonText) : QColor(255, 0, 0));
    lblCmd_->setPalette(p);

    if (cmdOuter_) cmdOuter_->setEnabled(CenterOuterEnabled(deviceType_, text));
}

// The index is checked again because the list is dereferenced below. result_ is set before
// accept(), so it is already true when the caller's exec() returns.
void ProcedureEditorDialog::Ok() {
    const int at = cmbCenter_->currentIndex();
    if (!cmdOK_->isEnabled() || at < 0 || at >= procedures_.Count()) return;
    userCmdString_ = procedures_.GetObject(at)->toText();
    result_ = true;
    accept();
}

// A cancelled picker also gets here, with -1, and ApplyOuterDigit decides what each number means
// for the text; an empty optional leaves the box alone. Setting new text runs TextChanged, which
// stores it and refreshes.
void ProcedureEditorDialog::OuterClicked() {
    OutsideLineDialog picker(this);
    picker.move(cmdOuter_->mapToGlobal(QPoint(0, 0)));
    picker.exec();
    const std::optional<QString> text = ApplyOuterDigit(txtCmd_->toPlainText(), picker.ClickedNumber());
    if (text && *text != txtCmd_->toPlainText()) txtCmd_->setPlainText(*text);
}

bool ProcedureEditorDialog::eventFilter(QObject* watched, QEvent* event) {
    // Enter in the procedure box is the OK button's, as in a one-line box.
    if (watched == txtCmd_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (cmdOK_->isEnabled()) cmdOK_->click();
            // The key is swallowed even while OK is disabled, so no line break gets into the
            // procedure.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
