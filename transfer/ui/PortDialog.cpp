/*
 * Builds the port dialog, fills it from the stored choice and writes the user's pick back. The
 * constructor creates the widgets, loads choice_ and only then sets states and texts from it;
 * RefreshControls reads the same choice_ again whenever the automatic box is toggled. OnOk reads
 * the check states and hands them to StorePortChoice, while Cancel closes without storing. The
 * button and label arrays are indexed by port number 1 to 9, which leaves slot 0 null.
 */
#include "transfer/ui/PortDialog.h"

#include "platform/ui/MainWindowApi.h"
#include "platform/UiServices.h"
#include "platform/ui/Fonts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

const QString kFullDigits = QStringLiteral("０１２３４５６７８９");

// Moves the window by its frame, within the area the desktop leaves free for windows. Without a
// screen the position stays as it is.
void CentreOnScreen(QWidget* w) {
    QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect frame = w->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    w->move(frame.topLeft());
}

}  // namespace

PortDialog::PortDialog(int16_t deviceType, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), deviceType_(deviceType) {
    setWindowTitle(QStringLiteral("通信ﾎﾟｰﾄ設定"));
    setFont(WinFont(QStringLiteral("MS UI Gothic"), 9));

    lblComment_ = new QLabel(this);
    lblComment_->setObjectName(QStringLiteral("lblComment"));
    lblComment_->setAlignment(Qt::AlignCenter);
    lblComment_->setWordWrap(true);

    chkComAuto_ = new QCheckBox(QStringLiteral("通信ﾎﾟｰﾄを自動的に検出する"), this);
    chkComAuto_->setObjectName(QStringLiteral("chkComAuto"));
    chkComAuto_->setAccessibleName(chkComAuto_->text());

    portFrame_ = new QGroupBox(QStringLiteral("通信ﾎﾟｰﾄ指定"), this);
    portFrame_->setObjectName(QStringLiteral("Frame1"));
    auto* grid = new QGridLayout(portFrame_);
    grid->setHorizontalSpacing(Twips(120));
    grid->setVerticalSpacing(Twips(30));
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    for (int n = 1; n <= 9; ++n) {
        auto* opt = new QRadioButton(QStringLiteral("COM") + kFullDigits[n], portFrame_);
        opt->setObjectName(QStringLiteral("optCommNumber%1").arg(n));
        opt->setAccessibleName(opt->text());
        auto* dev = new QLabel(portFrame_);
        dev->setObjectName(QStringLiteral("lblDevice%1").arg(n));
        dev->setFont(WinFont(QStringLiteral("MS UI Gothic"), 8));
        dev->setForegroundRole(QPalette::PlaceholderText);
        dev->setMinimumWidth(Twips(900));
        dev->setMaximumWidth(Twips(1200));
        group_->addButton(opt, n);
        optCommNumber_[n] = opt;
        lblDevice_[n] = dev;
        // Each row of buttons with its device names under it, and room before the next row.
        const int row = n <= 5 ? 0 : 3;
        // COM1 to COM5 fill columns 0 to 4 of row 0 and the rest start again in row 3: n = 7 gives
        // row 3, column 1, with its device name in row 4. Row 2 stays empty as the gap.
        const int col = n <= 5 ? n - 1 : n - 6;
        grid->addWidget(opt, row, col);
        grid->addWidget(dev, row + 1, col, Qt::AlignTop);
        // The label has no text yet, so its row gets a height from the font rather than from its
        // content.
        grid->setRowMinimumHeight(row + 1, dev->fontMetrics().height() + Twips(30));
    }
    grid->setRowMinimumHeight(2, Twips(90));

    cmdOk_ = new QPushButton(QStringLiteral("OK"), this);
    cmdOk_->setObjectName(QStringLiteral("cmdOk"));
    cmdOk_->setAccessibleName(cmdOk_->text());
    cmdOk_->setDefault(true);
    cmdCancel_ = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
    cmdCancel_->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel_->setAccessibleName(cmdCancel_->text());
    for (QPushButton* b : {cmdOk_, cmdCancel_}) b->setMinimumSize(Twips(1200), Twips(360));

    auto* bottom = new QFrame(this);
    bottom->setFrameShape(QFrame::Panel);
    bottom->setFrameShadow(QFrame::Sunken);
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(Twips(60), Twips(30), Twips(60), Twips(30));
    lblFormBottomMsg_ = new QLabel(bottom);
    lblFormBottomMsg_->setObjectName(QStringLiteral("lblFormBottomMsg"));
    lblFormBottomMsg_->setWordWrap(true);
    lblFormBottomMsg_->setMaximumWidth(Twips(6600));
    bottomLayout->addWidget(lblFormBottomMsg_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOk_);
    buttons->addWidget(cmdCancel_);
    buttons->addStretch();

    auto* body = new QVBoxLayout;
    body->setContentsMargins(Twips(180), Twips(180), Twips(180), Twips(120));
    body->setSpacing(Twips(120));
    body->addWidget(lblComment_);
    body->addWidget(chkComAuto_);
    body->addWidget(portFrame_);
    body->addLayout(buttons);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(body);
    outer->addWidget(bottom);
    outer->setSizeConstraint(QLayout::SetFixedSize);

    // Loading.
    lblComment_->setText(QStringLiteral("Kavrin 500") + QStringLiteral(" に設定内容を送信するシリアルポートを選択して下さい。"));
    choice_ = LoadPortChoice();
    lblFormBottomMsg_->setText(PortChoiceHelpText(choice_));
    chkComAuto_->setChecked(choice_.autoDetect);
    // 0 means that no port is selected; used as an index it would reach the null slot.
    if (choice_.selected != 0) optCommNumber_[choice_.selected]->setChecked(true);
    for (int n = 1; n <= 9; ++n) {
        // A button disabled by itself stays so when its frame is enabled again, which keeps a port
        // that is not free out of reach in both modes.
        optCommNumber_[n]->setEnabled(choice_.Free(n));
        const QString description = PortDeviceDescription(static_cast<int16_t>(n), choice_.device[n]);
        const QString why = PortOptionDescription(choice_, static_cast<int16_t>(n));
        const QString shortName = PortDeviceShortName(choice_.device[n]);
        // Cut to the label's maximum width, with the dots in the middle so that start and end stay
        // readable; the tooltip carries the description.
        lblDevice_[n]->setText(lblDevice_[n]->fontMetrics().elidedText(shortName, Qt::ElideMiddle, Twips(1200)));
        lblDevice_[n]->setToolTip(description);
        optCommNumber_[n]->setToolTip(why);
        optCommNumber_[n]->setAccessibleDescription(why);
    }
    // Called by hand because the toggled signal is connected only below, so setting the box above
    // did not trigger it.
    RefreshControls();

    connect(chkComAuto_, &QCheckBox::toggled, this, &PortDialog::RefreshControls);
    connect(cmdOk_, &QPushButton::clicked, this, &PortDialog::OnOk);
    connect(cmdCancel_, &QPushButton::clicked, this, &QDialog::reject);

    adjustSize();
    CentreOnScreen(this);
}

void PortDialog::RefreshControls() {
    const bool autoDetect = chkComAuto_->isChecked();
    portFrame_->setEnabled(PortOptionsEnabled(autoDetect));
    for (int n = 1; n <= 9; ++n) {
        if (!choice_.Free(n)) continue;  // keeps its disabled look
        QPalette pal = optCommNumber_[n]->palette();
        const QColor text = PortOptionGrey(true, autoDetect)
                                ? palette().color(QPalette::Disabled, QPalette::WindowText)
                                : QColor(Qt::black);
        // Both groups are set so that the colour holds when the dialog loses the focus; the
        // disabled group keeps its own.
        pal.setColor(QPalette::Active, QPalette::WindowText, text);
        pal.setColor(QPalette::Inactive, QPalette::WindowText, text);
        optCommNumber_[n]->setPalette(pal);
    }
}

void PortDialog::OnOk() {
    int16_t selected = 0;
    // The group is exclusive, so the first checked button is the only one; with none checked,
    // selected stays 0. isChecked ignores whether the frame is enabled, so the number is passed on
    // in automatic mode too.
    for (int n = 1; n <= 9 && selected == 0; ++n)
        if (optCommNumber_[n]->isChecked()) selected = static_cast<int16_t>(n);
    if (!StorePortChoice(selected, chkComAuto_->isChecked(), deviceType_))
        Ui().MessageBox(windowTitle(), QStringLiteral("通信ﾎﾟｰﾄの設定を保存できませんでした。") + QStringLiteral("\r\n") +
                                           QStringLiteral("プログラムのフォルダに書き込めるか確認して下さい。"),
                        MsgIcon::Exclamation, MsgButtons::Ok);
    accept();
}

// exec() returns once the dialog is closed. Its result is not needed, as OnOk does the storing
// itself, and the dialog is a local object that ends with the call.
void OpenPortDialog(MainWindowApi& main, int16_t deviceType) {
    PortDialog dialog(deviceType, main.Widget());
    dialog.exec();
}
