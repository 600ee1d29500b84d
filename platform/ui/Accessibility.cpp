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

#include <memory>
#include <utility>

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

void OnOptionChosen(QAbstractButton* option, QObject* context, std::function<void()> chosen) {
    // A click on an option that is already on does not toggle it: that click chooses it again.
    auto wasOn = std::make_shared<bool>(false);
    QObject::connect(option, &QAbstractButton::pressed, context, [option, wasOn] { *wasOn = option->isChecked(); });
    QObject::connect(option, &QAbstractButton::toggled, context, [chosen](bool on) {
        if (on) chosen();
    });
    QObject::connect(option, &QAbstractButton::clicked, context, [wasOn, chosen] {
        if (!*wasOn) return;
        *wasOn = false;
        chosen();
    });
}

void OnCheckChanged(QAbstractButton* box, QObject* context, std::function<void(bool)> changed) {
    QObject::connect(box, &QAbstractButton::toggled, context, std::move(changed));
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
