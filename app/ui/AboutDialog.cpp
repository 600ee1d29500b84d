/*
 * Shows the program's version and maker in a small window that blocks its owner without being
 * modal. ShowAboutBox builds the box, whose constructor disables the owner, then shows it and
 * returns at once. ReleaseOwner enables the owner again and runs on hiding and on destruction, the
 * latter for a box destroyed without having been shown; ownerDisabled_ turns a second call into a
 * no-op.
 */
#include "app/ui/AboutDialog.h"

#include "platform/ui/Accessibility.h"
#include "platform/ui/Fonts.h"
#include "util/Version.h"

#include <QLabel>
#include <QPushButton>

// A window of its own (no parent): a disabled parent would disable the box with it. The Tool
// kind keeps it out of the taskbar.
AboutDialog::AboutDialog(QWidget* owner) : QDialog(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), owner_(owner) {
    setObjectName(QStringLiteral("frmAbout"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("バージョン情報"));
    setFixedSize(Twips(4740), Twips(2370));

    auto* lblVersion = new QLabel(AboutVersionText(), this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lblVersion->setGeometry(Twips(225), Twips(900), Twips(4290), Twips(225));
    auto* lblDescription = new QLabel(AboutMakerNotice(), this);
    lblDescription->setObjectName(QStringLiteral("lblDescription"));
    lblDescription->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lblDescription->setWordWrap(true);
    lblDescription->setGeometry(Twips(225), Twips(1260), Twips(4290), Twips(540));
    auto* cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(Twips(1665), Twips(1890), Twips(1380), Twips(360));
    cmdOK->setDefault(true);
    cmdOK->setAutoDefault(true);
    cmdOK->setStyleSheet(QStringLiteral("QPushButton { background-color: #C0C0C0; }"));
    SetAccessible(cmdOK, cmdOK->text());
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);  // Esc rejects
    // Calling deleteLater() more than once is harmless, so this can overlap with WA_DeleteOnClose.
    connect(this, &QDialog::finished, this, &QObject::deleteLater);

    if (owner_) {
        owner_->setEnabled(false);
        ownerDisabled_ = true;
    }
}

AboutDialog::~AboutDialog() { ReleaseOwner(); }

void AboutDialog::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    ReleaseOwner();
}

void AboutDialog::ReleaseOwner() {
    // The box is not the owner's child and can outlive it; the QPointer is null by then.
    if (ownerDisabled_ && owner_) owner_->setEnabled(true);
    ownerDisabled_ = false;
}

AboutDialog* ShowAboutBox(QWidget* owner) {
    auto* box = new AboutDialog(owner);
    const QWidget* centreOn = owner && owner->isVisible() ? owner : nullptr;
    // With the owner's frame centred at (600, 400), a 300 x 150 box has its centre at (149, 74)
    // and moves to (451, 326). Without a visible owner no position is set.
    if (centreOn) box->move(centreOn->frameGeometry().center() - box->rect().center());
    box->show();
    box->raise();
    box->activateWindow();
    return box;
}
