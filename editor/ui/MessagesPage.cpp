#include "editor/ui/MessagesPage.h"

#include "editor/CheckSettings.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Fonts.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>

#include <limits>

namespace {

constexpr int kRowY = 480;     // first message row
constexpr int kRowStep = 360;
constexpr int kBoxHeight = 300;

// Messages 9 to 12 have their own occasions; the others come in ON/OFF pairs told apart by parity,
// so 3 gets the ON text and 4 the OFF text.
QString MessageTooltip(int n) {
    switch (n) {
    case 9: return QStringLiteral("入力「有り」の通報が完了した後、全入力が「無し」になった時に送信するﾒｯｾｰｼﾞ");
    case 10: return QStringLiteral("停電の時、送信するﾒｯｾｰｼﾞ");
    case 11: return QStringLiteral("復電の時、送信するﾒｯｾｰｼﾞ");
    case 12: return QStringLiteral("定期通報の時、送信するﾒｯｾｰｼﾞ");
    default:
        return n % 2 == 1 ? QStringLiteral("入力信号がONのときにﾒｰﾙに送るﾒｯｾｰｼﾞ")
                          : QStringLiteral("入力信号がOFFのときにﾒｰﾙに送るﾒｯｾｰｼﾞ");
    }
}

QLineEdit* Box(QWidget* parent, int x, int y, int w) {
    auto* box = new QLineEdit(parent);
    box->setGeometry(Twips(x), Twips(y), Twips(w), Twips(kBoxHeight));
    // No length limit: a stored text is never cut.
    box->setMaxLength(std::numeric_limits<int>::max());
    return box;
}

}  // namespace

MessagesPage::MessagesPage(EditorHost& editorHost, SettingsDocument& document, const ProgramData& data, QWidget* parent)
    : EditorPage(editorHost, document, parent), table_(data.MojiLimits()), codec_(data.Codec()) {
    setFont(WinFont(QStringLiteral("ＭＳ Ｐゴシック"), 9));
    resize(Twips(11895), Twips(5700));

    lblMes_[0] = Label(QStringLiteral("識別ｺｰﾄﾞ"), 120, 180, 900, 240);
    txtSikibetu_ = Box(this, 1080, 120, 4575);
    Label(QStringLiteral(")"), 5700, 180, 240, 240);
    Label(QStringLiteral("文字数"), 10200, 240, 900, 240);
    for (int n = 1; n <= kMessages; ++n) {
        const int y = kRowY + (n - 1) * kRowStep;
        lblMes_[n] = Label(MessageLabelCaption(n), 120, y + 60, 945, 240);
        txtMessage_[n] = Box(this, 1080, y, 9135);
        lblMojiSuu_[n] = Label(QStringLiteral("0"), 10440, y + 60, 600, 240);
    }
    Label(QStringLiteral("文字の種類"), 4320, 4860, 1035, 240);
    cmbMojiLimit_ = new QComboBox(this);
    cmbMojiLimit_->setGeometry(Twips(5400), Twips(4800), Twips(4815), Twips(kBoxHeight));
    lblLimitHelp_ = Label(QString(), 4320, 5160, 5895, 855);
    lblLimitHelp_->setWordWrap(true);
    lblLimitHelp_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette help = lblLimitHelp_->palette();
    help.setColor(QPalette::WindowText, help.color(QPalette::Highlight));
    lblLimitHelp_->setPalette(help);

    lblMes_[0]->setBuddy(txtSikibetu_);
    txtSikibetu_->setAccessibleName(lblMes_[0]->text());
    // While the window fills the boxes (update flag off) they only show the record.
    connect(txtSikibetu_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!host().UpdateFlag()) return;
        Record().IdCode = text;
        host().RefreshControls();
    });
    for (int n = 1; n <= kMessages; ++n) {
        QLineEdit* box = txtMessage_[n];
        lblMes_[n]->setBuddy(box);
        box->setAccessibleName(lblMes_[n]->text());
        box->installEventFilter(this);
        connect(box, &QLineEdit::textChanged, this, [this, n](const QString& text) {
            if (!host().UpdateFlag()) return;
            Record().Message[n] = text;
            host().RefreshControls();
        });
    }
    cmbMojiLimit_->setAccessibleName(QStringLiteral("文字の種類"));
    // Only a choice of the user; ShowSettings sets the position without re-reading the table.
    connect(cmbMojiLimit_, &QComboBox::activated, this, &MessagesPage::LimitChosen);

    setTabOrder(txtSikibetu_, txtMessage_[1]);
    for (int n = 1; n < kMessages; ++n) setTabOrder(txtMessage_[n], txtMessage_[n + 1]);
    setTabOrder(txtMessage_[kMessages], cmbMojiLimit_);

    red_.fill(-1);
    bold_.fill(-1);
    countRed_.fill(-1);
    count_.fill(-1);
}

QLabel* MessagesPage::Label(const QString& text, int x, int y, int w, int h) {
    auto* label = new QLabel(text, this);
    label->setGeometry(Twips(x), Twips(y), Twips(w), Twips(h));
    return label;
}

void MessagesPage::InitControls() {
    cmbMojiLimit_->clear();
    for (const MojiLimitRow& row : table_) cmbMojiLimit_->addItem(row.item);
    // The record's choice is shown by ShowSettings; the record is not touched here.
    if (!table_.empty()) cmbMojiLimit_->setCurrentIndex(0);
    SetTip(cmbMojiLimit_, QStringLiteral("通報先のﾒｰﾙの種類により受信できる文字数や文字種を設定します"));
    SetTip(txtSikibetu_, QStringLiteral("本体を取り付けた場所などの識別に利用します"));
    for (int n = 1; n <= kMessages; ++n) SetTip(txtMessage_[n], MessageTooltip(n));
}

void MessagesPage::LimitChosen(int n) {
    ChooseMojiLimit(Record(), n, table_, table_);
    // Choosing a limit can leave the code empty in the record, and the box has to follow. If the
    // update flag is on, clearing the box runs its handler, which just stores the same empty text
    // again.
    if (Record().IdCode.isEmpty()) SetBoxText(txtSikibetu_, QString());
    host().RefreshControls();
}

void MessagesPage::SetBoxText(QLineEdit* box, const QString& text) {
    // setText moves the cursor to the end and drops the undo history, so a box that already holds
    // the text is left alone.
    if (box->text() != text) box->setText(text);
}

// Puts the record's texts into the boxes unchanged, whereas ShowSettings passes them through
// ShownMessageText first.
void MessagesPage::NewSettings() {
    SetBoxText(txtSikibetu_, Record().IdCode);
    for (int n = 1; n <= kMessages; ++n) SetBoxText(txtMessage_[n], Record().Message[n]);
}

void MessagesPage::ShowSettings() {
    // A choice that the list does not hold (a shorter table than when the file was written)
    // shows no entry; the record keeps its choice and limits until the user picks one.
    const int n = Record().MojiLimit;
    // With five entries, 4 selects the last one and 5 gives -1, which leaves the list without a
    // selection.
    cmbMojiLimit_->setCurrentIndex(n >= 0 && n < cmbMojiLimit_->count() ? n : -1);
    SetBoxText(txtSikibetu_, ShownMessageText(Record().IdCode));
    for (int m = 1; m <= kMessages; ++m) SetBoxText(txtMessage_[m], ShownMessageText(Record().Message[m]));
}

// Sets the active and inactive colour groups and leaves the disabled one, so a disabled label
// still looks greyed even while it is marked red.
void MessagesPage::SetRed(QLabel* label, bool red) {
    QPalette p = label->palette();
    const QColor colour = red ? QColor(255, 0, 0) : palette().color(QPalette::ButtonText);
    p.setColor(QPalette::Active, QPalette::WindowText, colour);
    p.setColor(QPalette::Inactive, QPalette::WindowText, colour);
    label->setPalette(p);
}

void MessagesPage::SetBold(QLabel* label, bool bold) {
    QFont f = label->font();
    f.setBold(bold);
    label->setFont(f);
}

// Shared by RefreshControls and ShowCounters. Number and colour are cached separately, so a
// counter that stays at 40 but passes a lowered limit changes colour without a new text. Change a
// counter label only through here, or the cache no longer matches the screen.
void MessagesPage::SetCounter(int n, int count, bool red) {
    if (count_[n] != count) {
        lblMojiSuu_[n]->setText(QString::number(count));
        count_[n] = count;
    }
    if (countRed_[n] != int(red)) {
        SetRed(lblMojiSuu_[n], red);
        countRed_[n] = red;
    }
}

void MessagesPage::RefreshControls() {
    const MessagesLook look = MessagesPageLook(Record(), focusedMessage_, codec_);
    lblMes_[0]->setEnabled(look.idEnabled);
    txtSikibetu_->setEnabled(look.idEnabled);
    if (red_[0] != int(look.idRed)) {
        SetRed(lblMes_[0], look.idRed);
        red_[0] = look.idRed;
    }
    for (int n = 1; n <= kMessages; ++n) {
        const MessageRowLook& row = look.rows[n];
        if (red_[n] != int(row.labelRed)) {
            SetRed(lblMes_[n], row.labelRed);
            red_[n] = row.labelRed;
        }
        if (bold_[n] != int(row.bold)) {
            SetBold(lblMes_[n], row.bold);
            bold_[n] = row.bold;
        }
        SetCounter(n, row.count, row.countRed);
    }
    const int choice = Record().MojiLimit;
    const QString help = choice >= 0 && choice < int(table_.size()) ? table_[choice].help : QString();
    if (lblLimitHelp_->text() != help) lblLimitHelp_->setText(help);
}

void MessagesPage::ShowCounters(const std::array<int, kMessages + 1>& totals) {
    // A total equal to the limit is still allowed: with a limit of 100, 100 stays normal and 101
    // turns red. These figures last until the next RefreshControls, which writes its own counts;
    // totals[0] is not read.
    for (int n = 1; n <= kMessages; ++n) SetCounter(n, totals[n], totals[n] > Record().MaxHalfChars);
}

// Returns false for a place that is not on this page or a message number outside 1..kMessages;
// index is ignored for the code.
bool MessagesPage::FocusPlace(int place, int index) {
    switch (static_cast<CheckPlace>(place)) {
    case CheckPlace::IdCode:
        txtSikibetu_->setFocus();
        return true;
    case CheckPlace::Message:
        if (index < 1 || index > kMessages) return false;
        txtMessage_[index]->setFocus();
        return true;
    default:
        return false;
    }
}

bool MessagesPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        for (int n = 1; n <= kMessages; ++n) {
            if (watched == txtMessage_[n]) {
                // Remembered after the focus moves on to the code box or the limit list, so the
                // last message entered still counts as focused in RefreshControls.
                focusedMessage_ = n;
                host().RefreshControls();
                break;
            }
        }
    }
    // The event is observed and passed on, so the box still handles its own focus change.
    return EditorPage::eventFilter(watched, event);
}
