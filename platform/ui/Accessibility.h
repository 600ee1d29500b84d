#pragma once
// Accessible names and descriptions of the controls a user operates: the caption of the control,
// or the text of the label beside it (set as the label's buddy); the tooltip as description.
#include <QString>
#include <QStringList>

#include <functional>

class QAbstractButton;
class QLabel;
class QObject;
class QWidget;

// Name and description as given (an empty description takes the tooltip).
void SetAccessible(QWidget* control, const QString& name, const QString& description = QString());
// Makes the label the control's buddy and the label's text (without "&") its accessible name.
void NameFromLabel(QLabel* label, QWidget* control);
// Sets the tooltip and the accessible description together.
void SetTip(QWidget* control, const QString& tip);
// Calls chosen, once, whenever the user chooses the option button: a click (mouse, keyboard, the
// accessible press action) or the accessible toggle action, which turns it on without a click;
// also for a click on the option already chosen. context owns the connections.
void OnOptionChosen(QAbstractButton* option, QObject* context, std::function<void()> chosen);
// Calls changed with the new state whenever the check box changes: a click, the keyboard or the
// accessible toggle action alike (and a change the program makes, which changed must tell apart
// itself).
void OnCheckChanged(QAbstractButton* box, QObject* context, std::function<void(bool)> changed);
// Text without the "&" of access keys and without line breaks.
QString PlainCaption(const QString& caption);
// Object names (or class names) of the operable controls under root that have no accessible
// name: buttons, check and option buttons, text boxes, lists, spin boxes, tab bars. For tests.
QStringList UnnamedControls(const QWidget* root);
