#pragma once
// The 16 bars of the recorded voice lengths ("録音音声"), black on the button face, each bar
// starting with a separator line in the button-face colour.
#include "transfer/VoiceLengths.h"

#include <QWidget>

class VoiceBars : public QWidget {
    Q_OBJECT
public:
    explicit VoiceBars(QWidget* parent = nullptr);

    // All 0 until set.
    const VoiceLengthArray& Lengths() const { return lengths_; }
    void SetLengths(const VoiceLengthArray& lengths);
    // Takes the lengths from the image (SetVoiceLength) and repaints; an image that stops
    // before the lengths' bytes leaves the view empty with "—" in it.
    void SetImage(const QByteArray& image);
    // False while the lengths shown came from no device (all 0).
    bool HasLengths() const { return hasLengths_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VoiceLengthArray lengths_{};
    bool hasLengths_ = true;
};
