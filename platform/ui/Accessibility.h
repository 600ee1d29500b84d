#pragma once
// Accessible names and descriptions of the controls a user operates: the caption of the control,
// or the text of the label beside it (set as the label's buddy); the tooltip as description.
#include <QString>
#include <QStringList>

class QLabel;
class QWidget;

// Name and description as given (an empty description takes the tooltip).
void SetAccessible(QWidget* control, const QString& name, const QString& description = QString());
// Makes the label the control's buddy and the label's text (without "&") its accessible name.
void NameFromLabel(QLabel* label, QWidget* control);
// Sets the tooltip and the accessible description together.
void SetTip(QWidget* control, const QString& tip);
// Text without the "&" of access keys and without line breaks.
QString PlainCaption(const QString& caption);
// Object names (or class names) of the operable controls under root that have no accessible
// name: buttons, check and option buttons, text boxes, lists, spin boxes, tab bars. For tests.
QStringList UnnamedControls(const QWidget* root);
