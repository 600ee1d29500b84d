#pragma once
// The destinations page of the main window: six frames, each with the kind of destination, its
// number, outside-line digit, mail centre or answering handling and the must-call choice.
#include "editor/DestinationLists.h"
#include "editor/ui/EditorPage.h"

#include <QFont>

#include <array>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// A frame whose caption has a colour and weight of its own, independent of its controls.
class CaptionFrame : public QWidget {
    Q_OBJECT
public:
    CaptionFrame(const QString& caption, QWidget* parent);
    QString caption() const { return caption_; }
    QColor captionColour() const { return colour_; }
    bool captionBold() const { return bold_; }
    void setCaptionStyle(const QColor& colour, bool bold);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString caption_;
    QColor colour_;
    bool bold_ = false;
};

class DestinationsPage : public EditorPage {
    Q_OBJECT
public:
    // The lookup lists are taken from data, which outlives the page.
    DestinationsPage(EditorHost& host, SettingsDocument& document, const ProgramData& data, QWidget* parent);

    // The lookup lists of the page and its procedure editors.
    DestinationLists& Lists() { return lists_; }

    void InitControls() override;
    void TypeChanged() override;
    void NewSettings() override;
    void ShowSettings() override;
    void RefreshControls() override;
    bool FocusPlace(int place, int index) override;

    // Controls of destination n (1-6).
    CaptionFrame* destinationFrame(int n) const { return at(frame_, n); }
    QComboBox* cmbTelType(int n) const { return at(cmbTelType_, n); }
    QLabel* lblTelNum(int n) const { return at(lblTelNum_, n); }
    QLineEdit* txtTelNum(int n) const { return at(txtTelNum_, n); }
    QPushButton* cmdOuter(int n) const { return at(cmdOuter_, n); }
    QPushButton* cmdCenter(int n) const { return at(cmdCenter_, n); }
    QLabel* lblMailCenter(int n) const { return at(lblMailCenter_, n); }
    QLabel* lblInfo(int n) const { return at(lblInfo_, n); }
    QRadioButton* optMustCall(int n) const { return at(optMustCall_, n); }
    QRadioButton* optAnyOne(int n) const { return at(optAnyOne_, n); }

private:
    template <class T>
    using PerDestination = std::array<T*, 7>;  // [1] ... [6]
    template <class T>
    static T* at(const PerDestination<T>& a, int n) { return n >= 1 && n <= 6 ? a[n] : nullptr; }

    void KindChosen(int n, int position);
    void NumberTyped(int n);
    // 必ず通報 (true) or 何所か１ヵ所 (false) chosen for destination n.
    void MustCallChosen(int n, bool mustCall);
    void OuterClicked(int n);
    void CenterClicked(int n);
    void FillDestinations();

    PerDestination<CaptionFrame> frame_{};
    PerDestination<QComboBox> cmbTelType_{};
    PerDestination<QLabel> lblTelNum_{};
    PerDestination<QLineEdit> txtTelNum_{};
    PerDestination<QPushButton> cmdOuter_{};
    PerDestination<QPushButton> cmdCenter_{};
    PerDestination<QLabel> lblMailCenter_{};
    PerDestination<QLabel> lblInfo_{};
    PerDestination<QRadioButton> optMustCall_{};
    PerDestination<QRadioButton> optAnyOne_{};
    bool filling_ = false;  // the page fills its own controls
    DestinationLists lists_;
    QFont fixedPitch_;      // of the phone-number boxes
};
