/*
 * Keeps 16 lengths and repaints them as bars whenever they or the widget's size change. SetImage
 * either passes decoded lengths to SetLengths or resets them to 0 and clears the flag that
 * paintEvent turns into the dash.
 */
#include "transfer/ui/VoiceBars.h"

#include <QPainter>

VoiceBars::VoiceBars(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    setAccessibleName(QStringLiteral("録音音声"));
}

void VoiceBars::SetLengths(const VoiceLengthArray& lengths) {
    lengths_ = lengths;
    hasLengths_ = true;
    setAccessibleDescription(QString());
    update();
}

void VoiceBars::SetImage(const QByteArray& image) {
    if (HoldsVoiceLengths(image)) return SetLengths(VoiceLengths(image));
    lengths_ = {};
    hasLengths_ = false;
    setAccessibleDescription(QStringLiteral("読み込んでいません"));
    update();
}

QSize VoiceBars::sizeHint() const { return {160, 40}; }

void VoiceBars::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor face = palette().color(QPalette::Button);
    for (int i = 0; i < kVoiceCount; ++i) {
        const VoiceBar bar = VoiceBarAt(i, width(), height(), lengths_[i]);
        // QRect built from two points includes both corners, hence the - 1 on the exclusive edges.
        if (bar.filled && bar.right > bar.left)
            painter.fillRect(QRect(QPoint(bar.left, bar.top), QPoint(bar.right - 1, bar.bottom - 1)), Qt::black);
        // Drawn after the bar, so the separator takes the bar's leftmost pixel column and keeps
        // neighbouring full bars apart.
        painter.setPen(face);
        if (bar.bottom > 0) painter.drawLine(bar.left, 0, bar.left, bar.bottom - 1);
    }
    if (!hasLengths_) {
        painter.setPen(palette().color(QPalette::ButtonText));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("—"));
    }
}
