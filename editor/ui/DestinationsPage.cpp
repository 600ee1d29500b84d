/*
 * Shows and edits the destinations, one frame of controls each. Data runs two ways: ShowSettings
 * fills the controls from the record, and the change handlers write the user's input to the record
 * and then ask the host to refresh. The filling_ flag keeps the two apart, since Qt signals
 * changes made by code as well. InitControls has to run before the first ShowSettings, because a
 * kind can be selected only once the lists have entries. RefreshControls sets visibility, colours
 * and captions from the record and leaves the record alone.
 */
#include "editor/ui/DestinationsPage.h"

#include "editor/CheckSettings.h"
#include "editor/DestinationLists.h"
#include "editor/DestinationRules.h"
#include "editor/ui/AnswerEditor.h"
#include "editor/ui/MailCenterEditor.h"
#include "editor/ui/OutsideLineDialog.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Fonts.h"
#include "settings/SettingsRecord.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionFrame>

#include <limits>

namespace {

// Size of one frame in twips. Frames stand 2040 apart vertically, which leaves a gap of 105 below
// each.
constexpr int kFrameWidth = 5655;
constexpr int kFrameHeight = 1935;
// Places inside a frame, in twips.
constexpr int kListX = 120, kListY = 270, kListW = 5415, kListH = 300;

// The two named roles follow the palette, the second through its disabled group; Fixed leaves the
// switch and uses the rule's own RGB value.
QColor ToColour(const RuleColour& c, const QPalette& palette) {
    switch (c.role) {
    case RuleColour::ButtonText: return palette.color(QPalette::ButtonText);
    case RuleColour::GrayText: return palette.color(QPalette::Disabled, QPalette::WindowText);
    case RuleColour::Fixed: break;
    }
    return QColor::fromRgb(c.rgb);
}

// Returns early when the colour is already set, as RefreshControls comes through here for several
// labels after each keystroke in a number box.
void SetForeground(QWidget* w, const QColor& colour) {
    QPalette p = w->palette();
    if (p.color(QPalette::WindowText) == colour) return;
    p.setColor(QPalette::WindowText, colour);
    w->setPalette(p);
}

// Returns the widget under its own type, so that a control can be created, placed and stored in
// one expression.
template <class W>
W* Place(W* w, int x, int y, int width, int height) {
    w->setGeometry(Twips(x), Twips(y), Twips(width), Twips(height));
    return w;
}

// The Trim of the settings record's texts: leading and trailing blanks only.
QString TrimBlanks(const QString& s) {
    // Narrows the range from both ends. A text of blanks alone ends with from equal to to and
    // gives an empty string. Tabs and full-width spaces stay, which QString::trimmed would remove.
    qsizetype from = 0, to = s.size();
    while (from < to && s.at(from) == QLatin1Char(' ')) ++from;
    while (to > from && s.at(to - 1) == QLatin1Char(' ')) --to;
    return s.mid(from, to - from);
}

}  // namespace

// The caption is painted and not a child label, so a screen reader learns it through the
// accessible name.
CaptionFrame::CaptionFrame(const QString& caption, QWidget* parent) : QWidget(parent), caption_(caption) {
    setAccessibleName(caption);
}

void CaptionFrame::setCaptionStyle(const QColor& colour, bool bold) {
    if (colour == colour_ && bold == bold_) return;
    colour_ = colour;
    bold_ = bold;
    update();
}

// The order of drawing matters: the frame line first, then a patch of background that interrupts
// it, then the caption on the patch.
void CaptionFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QFont f = font();
    f.setBold(bold_);
    const QFontMetrics fm(f);
    QStyleOptionFrame opt;
    opt.initFrom(this);
    // Lowers the top line by half the text height so that it meets the middle of the caption: with
    // a height of 12 the frame begins at 6.
    opt.rect = rect().adjusted(0, fm.height() / 2, 0, 0);
    opt.lineWidth = 1;
    opt.midLineWidth = 0;
    style()->drawPrimitive(QStyle::PE_FrameGroupBox, &opt, &p, this);
    // Measured with the font after bold is applied, so a bold caption gets a wider patch. The 4
    // extra pixels leave 2 on each side of the centred text.
    const QRect textRect(Twips(90), 0, fm.horizontalAdvance(caption_) + 4, fm.height());
    p.fillRect(textRect, palette().window());
    p.setFont(f);
    p.setPen(colour_.isValid() ? colour_ : palette().color(QPalette::WindowText));
    p.drawText(textRect, Qt::AlignCenter, caption_);
}

// Creates and connects the controls; lists, help texts and values come later through InitControls
// and ShowSettings. Each control is a child of its frame and each frame a child of the page, so Qt
// deletes them with the page.
DestinationsPage::DestinationsPage(EditorHost& editorHost, SettingsDocument& document, const ProgramData& data,
                                   QWidget* parent)
    : EditorPage(editorHost, document, parent),
      lists_(data, document.DeviceType()),
      fixedPitch_(WinFont(QStringLiteral("ＭＳ ゴシック"), 9)) {
    setFont(WinFont(QStringLiteral("MS UI Gothic"), 9));
    resize(Twips(11895), Twips(4080 + kFrameHeight + 60));

    for (int n = 1; n <= kDestinations; ++n) {
        const QString caption = DestinationCaption(n);
        const QString prefix = caption + QLatin1Char(' ');
        auto* frame = new CaptionFrame(caption, this);
        // Destinations 1 to 3 fill the left column and later ones the right. For n = 5, x is 6000
        // and the row is (5 - 1) % 3 = 1, so y is 2040.
        Place(frame, n <= 3 ? 120 : 6000, 2040 * ((n - 1) % 3), kFrameWidth, kFrameHeight);
        frame_[n] = frame;

        cmbTelType_[n] = Place(new QComboBox(frame), kListX, kListY, kListW, kListH);
        cmbTelType_[n]->setAccessibleName(prefix + QStringLiteral("通報先の種類"));

        lblTelNum_[n] = Place(new QLabel(QStringLiteral("通報先の電話番号"), frame), 120, 705, 1500, 255);
        txtTelNum_[n] = Place(new QLineEdit(frame), 1620, 660, 2280, 300);
        // QLineEdit cuts texts at 32767 characters by default; with the limit lifted, a long
        // number from a file is shown as it is.
        txtTelNum_[n]->setMaxLength(std::numeric_limits<int>::max());
        lblTelNum_[n]->setBuddy(txtTelNum_[n]);
        txtTelNum_[n]->setAccessibleName(prefix + lblTelNum_[n]->text());

        cmdOuter_[n] = Place(new QPushButton(QStringLiteral("外線発信番号..."), frame), 3960, 645, 1575, 330);
        cmdOuter_[n]->setAccessibleName(prefix + cmdOuter_[n]->text());

        cmdCenter_[n] = Place(new QPushButton(QStringLiteral("携帯ﾒｰﾙｾﾝﾀｰ..."), frame), 120, 1065, 1440, 330);
        cmdCenter_[n]->setAccessibleName(prefix + cmdCenter_[n]->text());
        lblMailCenter_[n] = Place(new QLabel(frame), 1620, 1080, 3915, 300);
        lblMailCenter_[n]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        lblMailCenter_[n]->setAccessibleName(prefix + QStringLiteral("選択中の対応"));

        // Gets no place here, because RefreshControls puts it below the kind list by the list's
        // actual geometry.
        lblInfo_[n] = new QLabel(frame);
        lblInfo_[n]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        lblInfo_[n]->setWordWrap(true);
        SetForeground(lblInfo_[n], palette().color(QPalette::Highlight));

        // The two buttons share the frame as parent, which makes them exclusive within this
        // destination and independent of the other frames.
        optMustCall_[n] = Place(new QRadioButton(QStringLiteral("必ず通報"), frame), 1620, 1500, 1500, 285);
        optAnyOne_[n] = Place(new QRadioButton(QStringLiteral("何所か１ヵ所"), frame), 3240, 1500, 1800, 285);
        optMustCall_[n]->setAccessibleName(prefix + optMustCall_[n]->text());
        optAnyOne_[n]->setAccessibleName(prefix + optAnyOne_[n]->text());

        connect(cmbTelType_[n], &QComboBox::currentIndexChanged, this, [this, n](int i) { KindChosen(n, i); });
        // textChanged also fires for setText, unlike textEdited. OuterClicked depends on this to
        // have its new number stored.
        connect(txtTelNum_[n], &QLineEdit::textChanged, this, [this, n] { NumberTyped(n); });
        OnOptionChosen(optMustCall_[n], this, [this, n] { MustCallChosen(n, true); });
        OnOptionChosen(optAnyOne_[n], this, [this, n] { MustCallChosen(n, false); });
        connect(cmdOuter_[n], &QPushButton::clicked, this, [this, n] { OuterClicked(n); });
        connect(cmdCenter_[n], &QPushButton::clicked, this, [this, n] { CenterClicked(n); });
    }
}

// Clearing and filling the lists signals index changes. Without filling_ KindChosen would take
// them for choices of the user and overwrite the kinds in the record.
void DestinationsPage::InitControls() {
    filling_ = true;
    for (int n = 1; n <= kDestinations; ++n) {
        lblMailCenter_[n]->clear();
        cmbTelType_[n]->clear();
        // The position in this list is the kind stored in the record, so the order of the names
        // must match the kind values.
        cmbTelType_[n]->addItems(DestinationKindNames());
        cmbTelType_[n]->setCurrentIndex(0);
        lblInfo_[n]->setText(DestinationHelpText());

        SetTip(cmbTelType_[n], KindListTooltip());
        SetTip(txtTelNum_[n], TelNumTooltip());
        SetTip(optMustCall_[n], MustCallTooltip());
        SetTip(optAnyOne_[n], AnyOneTooltip());
        SetTip(cmdOuter_[n], OuterButtonTooltip());
    }
    filling_ = false;
}

void DestinationsPage::TypeChanged() { lists_.SelectType(DeviceType()); }

// Trims the text in the boxes alone: with filling_ set, NumberTyped does not store it, and the
// record keeps its blanks.
void DestinationsPage::NewSettings() {
    filling_ = true;
    for (int n = 1; n <= kDestinations; ++n) txtTelNum_[n]->setText(TrimBlanks(Record().TelNum[n]));
    filling_ = false;
}

void DestinationsPage::ShowSettings() {
    filling_ = true;
    FillDestinations();
    filling_ = false;
}

// Callers must set filling_ first, as ShowSettings does, or the values being shown would be
// written back as input.
void DestinationsPage::FillDestinations() {
    for (int n = 1; n <= kDestinations; ++n) {
        const int16_t kind = Record().TelType[n];
        // A kind from a file that the list does not have is shown as such and kept.
        const bool known = kind >= 0 && kind < cmbTelType_[n]->count();
        // With index -1 the combo box shows its placeholder, so a kind of 99 reads "(種類 99)". The
        // record keeps the number until the user picks an entry.
        cmbTelType_[n]->setPlaceholderText(known ? QString() : QStringLiteral("(種類 %1)").arg(kind));
        cmbTelType_[n]->setCurrentIndex(known ? kind : -1);
        // Setting the same text again would move the cursor to the end and clear the undo history,
        // so an equal text is left alone.
        if (txtTelNum_[n]->text() != Record().TelNum[n]) txtTelNum_[n]->setText(Record().TelNum[n]);
        if (const std::optional<QString> name = CentreLabelText(kind, Record().CenterCmd[n], lists_.Type()))
            lblMailCenter_[n]->setText(*name);
        // Qt does not let the checked button of an exclusive pair be unchecked directly. Checking
        // the other one moves the mark, so both lines are needed.
        optMustCall_[n]->setChecked(Record().MustCall[n]);
        optAnyOne_[n]->setChecked(!Record().MustCall[n]);
    }
}

void DestinationsPage::RefreshControls() {
    const QPalette& pal = palette();
    for (int n = 1; n <= kDestinations; ++n) {
        // Everything that depends on the kind is decided in this view; the lines below just carry
        // it over to the controls. A new rule belongs in DestinationViewOf.
        const DestinationView v = DestinationViewOf(Record(), n, DeviceType());
        const QRect list = cmbTelType_[n]->geometry();
        // Covers the area the number and button rows otherwise use. With the list at 270 and 300
        // high, the text starts at 670 and is 1935 - 300 - 500 = 1135 high, ending at 1805 inside
        // the frame.
        lblInfo_[n]->setGeometry(list.left(), list.top() + list.height() + Twips(100), list.width(),
                                 frame_[n]->height() - list.height() - Twips(500));

        frame_[n]->setCaptionStyle(ToColour(v.frameColour, pal), v.frameBold);
        lblTelNum_[n]->setVisible(v.telNumVisible);
        // In the fixed-pitch font from its first showing on: a font is loaded when a box is
        // given it, and a page of unset destinations needs none.
        if (v.telNumVisible && txtTelNum_[n]->font() != fixedPitch_) txtTelNum_[n]->setFont(fixedPitch_);
        txtTelNum_[n]->setVisible(v.telNumVisible);
        SetForeground(lblTelNum_[n], ToColour(v.telNumLabelColour, pal));

        lblMailCenter_[n]->setVisible(v.centreLabelVisible);
        if (v.centreLabelVisible) {
            SetForeground(lblMailCenter_[n], ToColour(v.centreLabelColour, pal));
            SetTip(lblMailCenter_[n], v.centreLabelTooltip);
        }
        cmdCenter_[n]->setVisible(v.centreButtonVisible);
        if (v.centreButtonVisible) {
            cmdCenter_[n]->setEnabled(v.centreButtonEnabled);
            cmdCenter_[n]->setText(v.centreButtonCaption);
            cmdCenter_[n]->setAccessibleName(DestinationCaption(n) + QLatin1Char(' ') + v.centreButtonCaption);
            SetTip(cmdCenter_[n], v.centreButtonTooltip);
        }
        lblInfo_[n]->setVisible(v.helpVisible);
        cmdOuter_[n]->setVisible(v.outerVisible);
        cmdOuter_[n]->setEnabled(v.outerEnabled);
        optMustCall_[n]->setVisible(v.optionsVisible);
        optAnyOne_[n]->setVisible(v.optionsVisible);
    }
}

// Moves the focus to the control a check result points at. False means that the place is not on
// this page, or that its control is hidden or disabled.
bool DestinationsPage::FocusPlace(int place, int index) {
    QWidget* target = nullptr;
    switch (static_cast<CheckPlace>(place)) {
    case CheckPlace::TelNum: target = txtTelNum(index); break;
    case CheckPlace::CenterCmd: target = cmdCenter(index); break;
    case CheckPlace::TelType: target = cmbTelType(index); break;
    default: break;
    }
    // isHidden looks at the control's own state, whereas isVisible would also fail while the page
    // itself is not on show.
    if (!target || target->isHidden() || !target->isEnabled()) return false;
    target->setFocus();
    return true;
}

// Position -1, which the combo box reports when nothing is selected, is ignored, so an unlisted
// kind is not overwritten. When ApplyKindChoice returns false, neither label nor controls are
// touched.
void DestinationsPage::KindChosen(int n, int position) {
    if (filling_ || position < 0 || position >= kKindCount) return;
    const auto kind = static_cast<int16_t>(position);
    if (!ApplyKindChoice(Record(), n, kind, lists_.Type().fixed.freeRing, lists_.Type().fixed.toneModem)) return;
    // Reads CenterCmd after ApplyKindChoice, so the label names the procedure the record now holds
    // for the new kind.
    if (const std::optional<QString> name = CentreLabelText(kind, Record().CenterCmd[n], lists_.Type()))
        lblMailCenter_[n]->setText(*name);
    host().RefreshControls();
    // Comes after the refresh, because the new kind decides whether the number box is shown. A
    // hidden box does not get the focus.
    if (txtTelNum_[n]->isVisibleTo(this) && isEnabled()) txtTelNum_[n]->setFocus();
}

void DestinationsPage::MustCallChosen(int n, bool mustCall) {
    // While the page is being filled the first test ends the handler, and the host's UpdateFlag is
    // not called at all.
    if (filling_ || !host().UpdateFlag()) return;
    Record().MustCall[n] = mustCall;
    host().RefreshControls();
}

void DestinationsPage::NumberTyped(int n) {
    if (filling_ || !host().UpdateFlag()) return;
    // Stores the text just as typed, without trimming; changing it here would disturb the user in
    // the middle of a number.
    Record().TelNum[n] = txtTelNum_[n]->text();
    host().RefreshControls();
}

void DestinationsPage::OuterClicked(int n) {
    // The dialog lives on the stack, so the number clicked can still be read after exec returns.
    // If ApplyOuterDigit gives no number, the box stays as it is.
    OutsideLineDialog picker(window());
    picker.move(cmdOuter_[n]->mapToGlobal(QPoint(0, 0)));
    picker.exec();
    if (const std::optional<QString> number = ApplyOuterDigit(Record().TelNum[n], picker.ClickedNumber()))
        txtTelNum_[n]->setText(*number);  // the change handler stores it and refreshes
}

// Opens the editor that fits the kind; for other kinds the page is merely shown afresh. The type
// and the prepared start values must be set before exec, and the procedure is taken over only if
// the editor reports a result.
void DestinationsPage::CenterClicked(int n) {
    const int16_t kind = Record().TelType[n];
    if (kind == kKindMail) {
        MailCenterEditor editor(lists_.Type(), window());
        editor.SetDeviceType(DeviceType());
        editor.Init(PrepareCenterEditor(Record(), n, lists_));
        editor.exec();
        if (editor.Result()) Record().CenterCmd[n] = editor.UserCmdString();
    } else if (kind == kKindVoice) {
        AnswerEditor editor(lists_.Type(), window());
        editor.SetDeviceType(DeviceType());
        editor.Init(PrepareAnswerEditor(Record(), n, lists_));
        editor.exec();
        if (editor.Result()) Record().CenterCmd[n] = editor.UserCmdString();
    }
    // Runs however the dialog ended, so the centre label follows both the record and the lookup
    // lists the editor was working on. The refresh then adjusts visibility and colours.
    ShowSettings();
    host().RefreshControls();
}
