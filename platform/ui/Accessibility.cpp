#include "platform/ui/Accessibility.h"

#include <QAccessible>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTextEdit>

QString PlainCaption(const QString& caption) {
    QString s = caption;
    s.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    s.remove(QLatin1Char('&'));
    s.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    s.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}

void SetAccessible(QWidget* control, const QString& name, const QString& description) {
    control->setAccessibleName(PlainCaption(name));
    control->setAccessibleDescription(description.isEmpty() ? control->toolTip() : description);
}

void NameFromLabel(QLabel* label, QWidget* control) {
    label->setBuddy(control);
    control->setAccessibleName(PlainCaption(label->text()));
}

void SetTip(QWidget* control, const QString& tip) {
    if (control->toolTip() == tip) return;  // refreshed often: no needless change events
    control->setToolTip(tip);
    control->setAccessibleDescription(tip);
}

QStringList UnnamedControls(const QWidget* root) {
    QStringList out;
    const QList<QWidget*> all = root->findChildren<QWidget*>();
    for (QWidget* w : all) {
        const bool operable = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                              qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
                              qobject_cast<QComboBox*>(w) || qobject_cast<QListView*>(w) ||
                              qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QTabBar*>(w);
        if (!operable) continue;
        // Inner parts of compound controls (the line edit of a combo box or spin box, the
        // scroll buttons of a tab bar, the corner button of a table) are named by their owner.
        QWidget* p = w->parentWidget();
        if (p && (qobject_cast<QComboBox*>(p) || qobject_cast<QAbstractSpinBox*>(p) || qobject_cast<QTabBar*>(p) ||
                  qobject_cast<QAbstractItemView*>(p)))
            continue;
        if (w->objectName().startsWith(QStringLiteral("qt_"))) continue;
        // What the accessibility bus reports: a set name, else the control's own caption.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        if (!a || a->text(QAccessible::Name).isEmpty())
            out << (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
    }
    return out;
}
