/*
 * Asks for the device type in a fixed-size window with two type buttons and an exit button. A type
 * button goes through Choose, which hands the type to the callback given to the constructor and
 * then closes the window; the exit button only closes it. Both ways end in closeEvent, where
 * chosen_ tells them apart and decides whether the trace window is unloaded. The window deletes
 * itself once closed.
 */
#include "app/ui/DeviceTypeChoice.h"

#include "app/Startup.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/Keyboard.h"
#include "settings/SettingsRecord.h"
#include "transfer/ui/TraceWindow.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

DeviceTypeChoice::DeviceTypeChoice(std::function<void(int16_t)> openMain, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint), openMain_(std::move(openMain)) {
    setObjectName(QStringLiteral("frmSelKVType"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(SelTypeCaption());
    setFont(WinFont(QStringLiteral("ＭＳ ゴシック"), 9.75));
    const QFont controls = WinFont(QStringLiteral("MS UI Gothic"), 9);
    const QFont large = WinFont(QStringLiteral("MS UI Gothic"), 11.25);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(4);
    auto* lblSelTypeMsg = new QLabel(SelTypeMessage(), this);
    lblSelTypeMsg->setObjectName(QStringLiteral("lblSelTypeMsg"));
    lblSelTypeMsg->setWordWrap(true);
    lblSelTypeMsg->setFont(large);
    layout->addWidget(lblSelTypeMsg);
    layout->addSpacing(6);

    // Each call appends to the layout, so the order of the calls below is the order on the screen,
    // and also the Tab order, as the widgets are created in that order.
    auto button = [&](const char* name, const QString& caption, const QFont& font) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setFont(font);
        b->setMinimumHeight(Twips(420));
        SetAccessible(b, caption);
        layout->addWidget(b);
        return b;
    };
    auto hint = [&](const char* name, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        l->setFont(controls);
        layout->addWidget(l);
        layout->addSpacing(4);
        return l;
    };
    cmdKV52A_ = button("cmdKV52A", SelTypeButtonCaption(DEVICE_TYPE_A), controls);
    // The hint label doubles as the button's accessible description, so a screen reader gets the
    // same text as the screen shows.
    cmdKV52A_->setAccessibleDescription(hint("lblKV52AMsg", SelTypeHint(DEVICE_TYPE_A))->text());
    cmdKV52D_ = button("cmdKV52D", SelTypeButtonCaption(DEVICE_TYPE_D), controls);
    cmdKV52D_->setAccessibleDescription(hint("lblKV52DMsg", SelTypeHint(DEVICE_TYPE_D))->text());
    cmdOk_ = button("cmdOk", SelTypeExitCaption(), large);
    cmdOk_->setStyleSheet(QStringLiteral("QPushButton { background-color: #C0C0C0; }"));
    setFixedSize(400, 238);
    // Needs the size set just before: 400 x 238 has its centre at (199, 118), so an available area
    // of 1920 x 1080 at the origin puts the window at (760, 421).
    if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());

    connect(cmdKV52A_, &QPushButton::clicked, this, [this] { Choose(DEVICE_TYPE_A); });
    connect(cmdKV52D_, &QPushButton::clicked, this, [this] { Choose(DEVICE_TYPE_D); });
    connect(cmdOk_, &QPushButton::clicked, this, [this] { close(); });
}

void DeviceTypeChoice::Choose(int16_t deviceType) {
    // Set before close(), because closeEvent runs inside that call and would otherwise take this
    // for leaving without a choice. The callback also runs before close(), while this window is
    // still open.
    chosen_ = true;
    if (openMain_) openMain_(deviceType);
    close();
}

void DeviceTypeChoice::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The window is worked with the keyboard from the start: the focused button shows its focus
    // mark before any Tab has been pressed.
    setAttribute(Qt::WA_KeyboardFocusChange);
    // A window shown again keeps the button that had the focus; only a window with none starts on
    // the A type.
    if (!focusWidget()) cmdKV52A_->setFocus(Qt::OtherFocusReason);
    activateWindow();   // the program's first window takes the keyboard
}

void DeviceTypeChoice::closeEvent(QCloseEvent* event) {
    // Leaving without a choice ends the program: the trace window goes with this window.
    if (!chosen_) UnloadTraceWindow();
    event->accept();
}

void DeviceTypeChoice::keyPressEvent(QKeyEvent* event) {
    // Reaches the window when the focused button leaves Return alone.
    if (PressFocusedButton(focusWidget(), *event)) return;
    QWidget::keyPressEvent(event);
}
