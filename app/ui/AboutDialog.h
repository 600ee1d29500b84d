#pragma once
// The about box: program version and maker. Not modal; the main window is disabled while it
// is open.
#include <QDialog>
#include <QPointer>

class QLabel;

class AboutDialog : public QDialog {
public:
    // owner: the main window, disabled while the box is open.
    explicit AboutDialog(QWidget* owner);
    ~AboutDialog() override;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void ReleaseOwner();
    QPointer<QWidget> owner_;
    bool ownerDisabled_ = false;
};

// Opens the box centred on its owner; it deletes itself when closed.
AboutDialog* ShowAboutBox(QWidget* owner);
