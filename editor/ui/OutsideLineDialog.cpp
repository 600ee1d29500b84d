#include "editor/ui/OutsideLineDialog.h"

#include "platform/ui/Fonts.h"

#include <QPushButton>

#include <algorithm>

namespace {

// Beside its caption a title bar holds the window's icon and, on desktops that show them
// whatever the window asks, three buttons.
constexpr int kTitleBarRoomTwips = 2700;

}  // namespace

OutsideLineDialog::OutsideLineDialog(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle(QStringLiteral("外線発信番号"));
    setFont(WinFont(QStringLiteral("MS UI Gothic"), 9));
    // Wide enough for the caption in the title bar; the buttons share the width.
    const int width = std::max(Twips(1815), fontMetrics().horizontalAdvance(windowTitle()) + Twips(kTitleBarRoomTwips));
    const int digitWidth = width / 5;
    setFixedSize(width, Twips(1455));
    static const char16_t* const kDigits = u"０１２３４５６７８９";
    for (int i = 0; i < 10; ++i) {
        auto* b = new QPushButton(QString(QChar(kDigits[i])), this);
        b->setGeometry(digitWidth * (i % 5), Twips(360 * (i / 5)), i % 5 == 4 ? width - 4 * digitWidth : digitWidth + 1,
                       Twips(375));
        b->setAccessibleName(QStringLiteral("外線発信番号 ") + QString::number(i));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, i] {
            clickedNumber_ = static_cast<int16_t>(i);
            accept();
        });
        cmdNum_[i] = b;
    }
    cmdNum_[10] = new QPushButton(QStringLiteral("なし"), this);
    cmdNum_[10]->setGeometry(0, Twips(720), width, Twips(375));
    cmdNum_[10]->setAutoDefault(false);
    connect(cmdNum_[10], &QPushButton::clicked, this, [this] {
        clickedNumber_ = 15;
        accept();
    });
    cmdCancel_ = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
    cmdCancel_->setGeometry(0, Twips(1080), width, Twips(375));
    cmdCancel_->setAutoDefault(false);
    connect(cmdCancel_, &QPushButton::clicked, this, &OutsideLineDialog::reject);
}

void OutsideLineDialog::reject() {
    clickedNumber_ = -1;
    QDialog::reject();
}
