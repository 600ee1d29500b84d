#include "editor/ui/OperationPage.h"

#include "editor/CheckSettings.h"

#include "editor/ui/UpDownSpinner.h"
#include "platform/UiServices.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Fonts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <limits>

namespace {

constexpr int kRowHeight = 300;

// Coordinates are relative to the widget's parent: for a control inside a group box they count
// from the corner of that box, not of the page.
void Place(QWidget* w, int x, int y, int width, int height = kRowHeight) {
    w->setGeometry(Twips(x), Twips(y), Twips(width), Twips(height));
}

QLabel* HelpLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette p = label->palette();
    // Only the active and inactive groups get the highlight colour, so a help text still greys out
    // when it or its frame is disabled.
    p.setColor(QPalette::Active, QPalette::WindowText, p.color(QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::WindowText, p.color(QPalette::Highlight));
    label->setPalette(p);
    return label;
}

// The box has no validator and no length limit, so any text can be typed; the handlers decide
// whether it is a number that fits and mark it red if not.
QLineEdit* NumberBox(QWidget* parent) {
    auto* box = new QLineEdit(parent);
    box->setAlignment(Qt::AlignRight);
    box->setMaxLength(std::numeric_limits<int>::max());
    return box;
}

// In list position order, which is not the redial count: position 0 is no limit, position 1 is
// zero times and position 10 is nine times. RedialCountOf and RedialPosition convert, so a change
// of order here has to be matched there.
const QString kRedialItems[kRedialPositions] = {
    QStringLiteral("制限無し"), QStringLiteral("０回"), QStringLiteral("１回"), QStringLiteral("２回"),
    QStringLiteral("３回"),     QStringLiteral("４回"), QStringLiteral("５回"), QStringLiteral("６回"),
    QStringLiteral("７回"),     QStringLiteral("８回"), QStringLiteral("９回"),
};

// Indexed by n - 1 for inputs 1..kInputs, so kInputs may not exceed four without more digits here.
const char16_t* const kFullDigits[] = {u"１", u"２", u"３", u"４"};

}  // namespace

OperationPage::OperationPage(EditorHost& editorHost, SettingsDocument& document, QWidget* parent) : EditorPage(editorHost, document, parent) {
    setFont(WinFont(QStringLiteral("ＭＳ Ｐゴシック"), 9));
    resize(Twips(11895), Twips(5700));

    // Top left: start-up, periodic report, redial.
    chkWakeUpTime_ = new QCheckBox(QStringLiteral("電源ON時に60秒間入力信号を無視する"), this);
    Place(chkWakeUpTime_, 120, 120, 3495);
    chkRegularMail_ = new QCheckBox(QStringLiteral("定期通報する"), this);
    Place(chkRegularMail_, 120, 600, 1440);
    txtRegularTime_ = NumberBox(this);
    Place(txtRegularTime_, 1620, 600, 495);
    upDownRT_ = new UpDownSpinner(txtRegularTime_, kRegularTimeMin, kRegularTimeMax, 1, this);
    Place(upDownRT_, 2115, 600, 255);
    lblRegularMail_ = new QLabel(QStringLiteral("時間毎"), this);
    Place(lblRegularMail_, 2430, 630, 720, 255);
    auto* lblRedial = new QLabel(QStringLiteral("リダイヤル回数："), this);
    Place(lblRedial, 120, 1110, 1500, 255);
    cmbRedial_ = new QComboBox(this);
    Place(cmbRedial_, 1620, 1080, 1500);

    // Power failure: the check box sits on the frame's top edge.
    frame5_ = new QGroupBox(this);
    Place(frame5_, 3600, 240, 3480, 1200);
    chkBlackOut_ = new QCheckBox(QStringLiteral("停電や復電時に通報する"), this);
    Place(chkBlackOut_, 3720, 120, 2280);
    chkBlackOut_->setAutoFillBackground(true);
    static const char16_t* const kBlackOut[] = {u"1秒", u"10秒", u"1分", u"10分"};
    for (int i = 0; i < 4; ++i) {
        optBlackOut_[i] = new QRadioButton(QString::fromUtf16(kBlackOut[i]), frame5_);
        Place(optBlackOut_[i], 120 + i * 810, 240, 800);
    }
    lblBlackOut_ = HelpLabel(QString(), frame5_);
    Place(lblBlackOut_, 120, 600, 3240, 480);
    lblBlackOut_->setText(FitLines(QStringLiteral("停電・復電がこの時間の間、継続したら通報します。"), lblBlackOut_->fontMetrics(),
                                   lblBlackOut_->contentsRect().width()));

    // Clear calls.
    auto* frame7 = new QGroupBox(QStringLiteral("解除呼出の方法"), this);
    Place(frame7, 120, 1560, 4560, 1200);
    chkEachOffCall_ = new QCheckBox(QStringLiteral("各入力信号が解除になる度に解除呼出を行います"), frame7);
    Place(chkEachOffCall_, 120, 300, 4320);
    chkAllOffCall_ = new QCheckBox(QStringLiteral("全ての入力信号が解除になると解除呼出を行います"), frame7);
    Place(chkAllOffCall_, 120, 720, 4320);

    // Line type.
    frame3_ = new QGroupBox(QStringLiteral("電話回線の種類"), this);
    Place(frame3_, 4800, 1560, 2280, 1200);
    static const char16_t* const kCircuit[] = {u"自動判定", u"プッシュ回線", u"ダイヤル回線"};
    for (int i = 0; i < 3; ++i) {
        optCircuit_[i] = new QRadioButton(QString::fromUtf16(kCircuit[i]), frame3_);
        Place(optCircuit_[i], 120, 270 + i * 300, 2040);
    }

    // Contact types.
    auto* frame4 = new QGroupBox(QStringLiteral("入力信号の接点仕様"), this);
    Place(frame4, 120, 2880, 3000, 2400);
    for (int n = 1; n <= kInputs; ++n) {
        chkInputType_[n] = new QCheckBox(QStringLiteral("入力信号") + QString::fromUtf16(kFullDigits[n - 1]), frame4);
        Place(chkInputType_[n], 240, 300 + (n - 1) * 300, 2520);
    }
    auto* label19 = HelpLabel(QStringLiteral("チェックを入れると外部入力がOFFのときに入力ありと判断します"), frame4);
    Place(label19, 120, 1560, 2760, 720);

    // Judgement times.
    auto* frame1 = new QGroupBox(QStringLiteral("入力信号の判定時間（ﾐﾘ秒）"), this);
    Place(frame1, 3240, 2880, 3840, 2400);
    for (int n = 1; n <= kInputs; ++n) {
        const int y = 300 + (n - 1) * 360;
        auto* lblCT = new QLabel(QStringLiteral("入力") + QString::fromUtf16(kFullDigits[n - 1]), frame1);
        Place(lblCT, 240, y + 30, 660, 255);
        txtCT_[n] = NumberBox(frame1);
        Place(txtCT_[n], 960, y, 1200);
        upDownCT_[n] = new UpDownSpinner(txtCT_[n], kChatterTimeMin, kChatterTimeMax,
                                         SpinnerAcceleration::kFirstStep, frame1);
        Place(upDownCT_[n], 2160, y, 255);
        auto* ms = new QLabel(QStringLiteral("ms"), frame1);
        Place(ms, 2475, y + 30, 400, 255);
        lblCT->setBuddy(txtCT_[n]);
        txtCT_[n]->setAccessibleName(lblCT->text());
        upDownCT_[n]->setAccessibleName(lblCT->text());
    }
    auto* label3 = HelpLabel(QStringLiteral("入力信号がこの時間の間、継続してＯＮ（ＯＦＦ）の時に入力変化があったとみなします"), frame1);
    Place(label3, 120, 1800, 3600, 540);

    // Incoming calls (D type).
    frame6_ = new QGroupBox(this);
    Place(frame6_, 7200, 240, 4600, 5040);
    chkReceive_ = new QCheckBox(QStringLiteral("状態を確認する（着信許可）"), this);
    Place(chkReceive_, 7320, 120, 2520);
    chkReceive_->setAutoFillBackground(true);
    lblRecList_ = HelpLabel(QStringLiteral("電話をかけて現在の状態を音声で確認できます。確認できる人を制限したい場合は"
                                           "\u3000[ 登録した発信者番号を受け付ける ]\u3000か、\u3000[ 呼出音を１分間鳴らしたら受け付ける ]"
                                           "\u3000を選んでください。"),
                            frame6_);
    Place(lblRecList_, 120, 300, 4360, 1080);
    static const char16_t* const kReceive[] = {u"全て受け付ける", u"登録した電話番号からの着信を受け付ける",
                                               u"どの番号でも呼出音を１分間鳴らしたら受け付ける"};
    for (int i = 0; i < 3; ++i) optReceive_[i] = new QRadioButton(QString::fromUtf16(kReceive[i]), frame6_);
    Place(optReceive_[0], 120, 1440, 4360);
    Place(optReceive_[1], 120, 1800, 4360);
    lstRecNumber_ = new QListWidget(frame6_);
    Place(lstRecNumber_, 360, 2160, 2880, 2040);
    cmdAdd_ = new QPushButton(QStringLiteral("追加"), frame6_);
    Place(cmdAdd_, 3360, 2160, 1000, 360);
    cmdDelete_ = new QPushButton(QStringLiteral("削除"), frame6_);
    Place(cmdDelete_, 3360, 2640, 1000, 360);
    Place(optReceive_[2], 120, 4380, 4400);
    for (QWidget* raised : {static_cast<QWidget*>(chkBlackOut_), static_cast<QWidget*>(chkReceive_)}) raised->raise();

    // Accessible names: the caption, or the label that goes with the control.
    txtRegularTime_->setAccessibleName(lblRegularMail_->text());
    upDownRT_->setAccessibleName(lblRegularMail_->text());
    lblRegularMail_->setBuddy(txtRegularTime_);
    cmbRedial_->setAccessibleName(lblRedial->text());
    lblRedial->setBuddy(cmbRedial_);
    lstRecNumber_->setAccessibleName(optReceive_[1]->text());

    // Handlers: each writes its field at once; nothing is written while the window fills the
    // controls from the record, so values the controls cannot show stay as they are.
    auto check = [this](QCheckBox* box, bool SettingsRecord::*field, bool refresh) {
        OnCheckChanged(box, this, [this, field, refresh](bool on) {
            if (!Writing()) return;
            Record().*field = on;
            if (refresh) host().RefreshControls();
        });
    };
    check(chkWakeUpTime_, &SettingsRecord::WakeUpIgnore, true);
    check(chkAllOffCall_, &SettingsRecord::AllOffCall, true);
    check(chkEachOffCall_, &SettingsRecord::EachOffCall, true);
    check(chkBlackOut_, &SettingsRecord::BlackOut, true);
    check(chkRegularMail_, &SettingsRecord::RegularMail, true);
    check(chkReceive_, &SettingsRecord::Receive, true);
    for (int n = 1; n <= kInputs; ++n) {
        OnCheckChanged(chkInputType_[n], this, [this, n](bool on) {
            if (Writing()) Record().InputType[n] = on ? 1 : 0;
        });
        connect(txtCT_[n], &QLineEdit::textChanged, this, [this, n](const QString& text) {
            if (!Writing()) return;
            const std::optional<int32_t> v = Int32FromText(text);
            if (v) Record().ChatterTime[n] = *v;
            NumberTyped(txtCT_[n], v.has_value());
        });
        UpDownSpinner* spin = upDownCT_[n];
        connect(spin, &UpDownSpinner::pressed, this, [this, spin] {
            accel_.Press();
            spin->setStep(accel_.Step());
        });
        connect(spin, &UpDownSpinner::valueChanged, this, [this, spin] { spin->setStep(accel_.Changed()); });
    }
    for (int i = 0; i < 4; ++i)
        OnOptionChosen(optBlackOut_[i], this, [this, i] {
            if (Writing()) Record().BlackOutTime = BlackOutTimeOf(i);
        });
    for (int i = 0; i < 3; ++i) {
        OnOptionChosen(optCircuit_[i], this, [this, i] {
            if (Writing()) Record().Circuit = static_cast<int16_t>(i);
        });
        OnOptionChosen(optReceive_[i], this, [this, i] {
            if (!Writing()) return;
            SetReceiveButton(Record(), i);
            host().RefreshControls();
        });
    }
    connect(cmbRedial_, &QComboBox::activated, this, [this](int position) {
        if (!Writing()) return;
        Record().RedialCount = RedialCountOf(position);
        host().RefreshControls();
    });
    connect(txtRegularTime_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!Writing()) return;
        const std::optional<int16_t> v = Int16FromText(text);
        if (v) Record().RegularTime = *v;
        NumberTyped(txtRegularTime_, v.has_value());
        host().RefreshControls();
    });
    connect(cmdAdd_, &QPushButton::clicked, this, &OperationPage::AddNumber);
    connect(cmdDelete_, &QPushButton::clicked, this, &OperationPage::DeleteNumber);
    connect(lstRecNumber_, &QListWidget::itemSelectionChanged, this, [this] {
        if (Writing()) host().RefreshControls();
    });
}

void OperationPage::InitControls() {
    // Emptied first so that a second call does not double the entries. Setting the index does not
    // emit activated, so the record is not touched.
    cmbRedial_->clear();
    for (const QString& item : kRedialItems) cmbRedial_->addItem(item);
    cmbRedial_->setCurrentIndex(0);

    SetTip(chkWakeUpTime_, QStringLiteral("オプションのPX-09を使用する場合はチェックを入れてください"));
    SetTip(chkRegularMail_, QStringLiteral("定期通報を行う場合はチェックします"));
    SetTip(txtRegularTime_, QStringLiteral("定期通報を行う間隔を時間で設定します。1時間～255時間の間で指定できます"));
    SetTip(cmbRedial_, QStringLiteral("リダイヤル回数を設定します。制限無し、1回～9回が指定できます"));
    SetTip(chkBlackOut_, QStringLiteral("停電や復電が発生した時に通報する必要があるときはﾁｪｯｸします。"
                                        "音声では音声ﾒｯｾｰｼﾞ6ch、6ch、ﾒｰﾙでは停電と復電ﾒｯｾｰｼﾞで通報します"));
    SetTip(chkAllOffCall_, QStringLiteral("入力「有り」の通報が完了した後、全入力が「無し」になった時、"
                                          "文字ﾒｯｾｰｼﾞの場合は全解除ﾒｯｾｰｼﾞ、音声の場合は音声ﾒｯｾｰｼﾞ5chで通報します"));
    SetTip(chkEachOffCall_, QStringLiteral("文字ﾒｯｾｰｼﾞ通報のみ。各入力が「無し」になる度に解除通報します"));
    SetTip(optCircuit_[0], QStringLiteral("電源ＯＮ時に自動で回線の種類を判定します。交換機によっては判定できないこともあります"));
    SetTip(optCircuit_[1], QStringLiteral("使用する回線はプッシュ回線（トーン信号）です"));
    SetTip(optCircuit_[2], QStringLiteral("使用する回線はダイヤル回線（パルス信号）です"));
    for (int n = 1; n <= kInputs; ++n) {
        SetTip(chkInputType_[n], QStringLiteral("入力端子に接続するﾘﾚｰや、ｾﾝｻｰの仕様に合わせて設定します。"
                                                "α接点=ﾁｪｯｸなし/β接点=ﾁｪｯｸあり"));
        SetTip(txtCT_[n], QStringLiteral("0ms～1310700ms(21分)まで設定できます"));
    }
    SetTip(chkReceive_, QStringLiteral("着信を受け付ける場合はチェックします"));
    SetTip(optReceive_[0], QStringLiteral("全ての電話を受け付けます"));
    SetTip(optReceive_[1], QStringLiteral("登録した電話番号からの着信だけ受け付けます"));
    SetTip(optReceive_[2], QStringLiteral("呼出音が１分間鳴ったら受け付けます"));
    // The limit in the tip is the same constant that AddNumber checks.
    SetTip(lstRecNumber_, QStringLiteral("着信を受け付ける電話番号。最大") + QString::number(kRecNumbers) + QStringLiteral("件"));
    SetTip(cmdAdd_, QStringLiteral("着信を受け付ける電話番号を追加"));
    SetTip(cmdDelete_, QStringLiteral("着信を受け付ける電話番号を削除"));
}

// A new device type changes no values on this page, only which controls are usable; ApplyEnabling
// asks for the type each time.
void OperationPage::TypeChanged() { ApplyEnabling(); }

// Ticks, radio buttons and the redial list are set without their user signals, but setText emits
// textChanged, which is why the update flag has to be off here. Enabled states are not set, so a
// RefreshControls is needed afterwards; it also needs the list that is filled at the end.
void OperationPage::ShowSettings() {
    const SettingsRecord& s = Record();
    chkWakeUpTime_->setChecked(s.WakeUpIgnore);
    chkAllOffCall_->setChecked(s.AllOffCall);
    chkEachOffCall_->setChecked(s.EachOffCall);
    chkBlackOut_->setChecked(s.BlackOut);
    optBlackOut_[BlackOutButton(s.BlackOutTime)]->setChecked(true);
    chkRegularMail_->setChecked(s.RegularMail);
    // The box shows the stored interval even outside the spinner's range.
    txtRegularTime_->setText(QString::number(s.RegularTime));
    // Clears a red mark left by earlier typing. The text handler cannot do it, as it returns early
    // while the page is being filled.
    NumberTyped(txtRegularTime_, true);
    cmbRedial_->setCurrentIndex(RedialPosition(s.RedialCount));
    optCircuit_[CircuitButton(s.Circuit)]->setChecked(true);
    for (int n = 1; n <= kInputs; ++n) {
        chkInputType_[n]->setChecked(s.InputType[n] != 0);
        txtCT_[n]->setText(QString::number(s.ChatterTime[n]));
        NumberTyped(txtCT_[n], true);
    }
    chkReceive_->setChecked(s.Receive);
    optReceive_[ReceiveButton(s)]->setChecked(true);
    FillRecList();
}

// Rebuilds the rows in the order given by PermittedNumberRows; DeleteNumber later passes a row
// number back as the position in the record. The selection is lost, so callers refresh the buttons
// afterwards.
void OperationPage::FillRecList() {
    lstRecNumber_->clear();
    lstRecNumber_->addItems(PermittedNumberRows(Record()));
}

void OperationPage::NumberTyped(QLineEdit* box, bool fits) {
    // Nothing to do when the mark already agrees: a fitting text in an unmarked box, or a bad one
    // in a red box. This spares a palette change on most keystrokes.
    if (IsMarkedRed(box) == !fits) return;
    QPalette p = box->palette();
    p.setColor(QPalette::Active, QPalette::Text, fits ? palette().color(QPalette::Text) : QColor(255, 0, 0));
    p.setColor(QPalette::Inactive, QPalette::Text, fits ? palette().color(QPalette::Text) : QColor(255, 0, 0));
    box->setPalette(p);
    // The property is the state that IsMarkedRed reads, so it has to change together with the
    // palette.
    box->setProperty("kvRed", !fits);
}

// A box that was never marked has no such property; the invalid value reads as false, so it counts
// as not red.
bool OperationPage::IsMarkedRed(QLineEdit* box) const { return box->property("kvRed").toBool(); }

void OperationPage::AddNumber() {
    if (!Writing()) return;
    // At the limit no prompt appears, and the refresh below still runs.
    if (lstRecNumber_->count() < kRecNumbers) {
        const std::optional<QString> answer =
            Ui().InputBox(PermittedNumberPromptTitle(DeviceType()), PermittedNumberPrompt(), QString());
        // The list is rebuilt only if AddPermittedNumber reports a change; the answer goes to it
        // unexamined, including the case of no answer.
        if (AddPermittedNumber(Record(), answer)) FillRecList();
    }
    host().RefreshControls();
}

void OperationPage::DeleteNumber() {
    if (!Writing()) return;
    const int row = lstRecNumber_->currentRow();
    // In a list widget the current row need not be selected, so both are tested, as ApplyEnabling
    // does for the button. The record is changed last in the condition, after the row is known to
    // be valid.
    if (row >= 0 && lstRecNumber_->currentItem() && lstRecNumber_->currentItem()->isSelected() &&
        DeletePermittedNumber(Record(), row))
        FillRecList();
    host().RefreshControls();
}

// OperationPageEnabling decides from the record, the device type, the number of rows and whether
// the current row is selected; this method just applies the result. It reads the list widget, so
// the list must match the record by then.
void OperationPage::ApplyEnabling() {
    const QListWidgetItem* current = lstRecNumber_->currentItem();
    const OperationEnabling e = OperationPageEnabling(Record(), DeviceType(), lstRecNumber_->count(),
                                                      current && current->isSelected());
    frame3_->setEnabled(e.circuit);
    lblRegularMail_->setEnabled(e.regularTime);
    txtRegularTime_->setEnabled(e.regularTime);
    upDownRT_->setEnabled(e.regularTime);
    frame5_->setEnabled(e.blackOutTime);
    frame6_->setEnabled(e.receiveFrame);
    chkReceive_->setEnabled(e.receiveFrame);
    lblRecList_->setEnabled(e.receiveOptions);
    // Disabling frame6_ disables its children as well, so an option enabled here still cannot be
    // used while the frame is off.
    for (QRadioButton* b : optReceive_) b->setEnabled(e.receiveOptions);
    lstRecNumber_->setEnabled(e.list);
    cmdAdd_->setEnabled(e.add);
    cmdDelete_->setEnabled(e.remove);
}

void OperationPage::RefreshControls() { ApplyEnabling(); }

bool OperationPage::FocusPlace(int place, int index) {
    QWidget* target = nullptr;
    switch (static_cast<CheckPlace>(place)) {
    case CheckPlace::RegularTime: target = txtRegularTime_; break;
    case CheckPlace::RedialCount: target = cmbRedial_; break;
    case CheckPlace::BlackOutTime:
        // Goes to the ticked button; the last one is the fallback if none is ticked.
        target = optBlackOut_[3];
        for (QRadioButton* b : optBlackOut_)
            if (b->isChecked()) target = b;
        break;
    case CheckPlace::ChatterTime:
        // An index outside 1..kInputs leaves no target, and the method returns false.
        if (index >= 1 && index <= kInputs) target = txtCT_[index];
        break;
    default: break;
    }
    // isEnabled also covers a disabled frame around the control. isHidden is true only for a
    // control that was hidden itself, so one on a tab that is not showing yet can still receive
    // the focus.
    if (!target || target->isHidden() || !target->isEnabled()) return false;
    target->setFocus();
    return true;
}
