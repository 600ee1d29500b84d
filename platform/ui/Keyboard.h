#pragma once
// Keys that desktop users expect in windows that are no dialogs of Qt's own.
class QKeyEvent;
class QWidget;

// Return or keypad Enter, without modifiers, on an enabled push button of the window: clicks it
// and returns true. A held key clicks once.
bool PressFocusedButton(QWidget* focused, const QKeyEvent& key);
