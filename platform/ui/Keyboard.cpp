/*
 * Clicks the focused push button for a plain Return or Enter.
 */
#include "platform/ui/Keyboard.h"

#include <QKeyEvent>
#include <QPushButton>

bool PressFocusedButton(QWidget* focused, const QKeyEvent& key) {
    if (key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter) return false;
    // Keypad Enter carries KeypadModifier, so that bit is ignored.
    if ((key.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    auto* button = qobject_cast<QPushButton*>(focused);
    if (!button || !button->isEnabled() || !button->isVisible()) return false;
    // Repeats are not clicked but still count as handled.
    if (!key.isAutoRepeat()) button->click();
    return true;
}
