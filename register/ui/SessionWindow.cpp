/*
 * Shows one stored monitor session in a dialog filled once, at construction. ShowSessionWindow
 * fetches the record and then its content from the register, and makes the window only when it has
 * both. The constructor puts the heading and any damage note on top and hands the same lines to
 * the text box and to the calls pane, so both sides show the same session.
 */
#include "register/ui/SessionWindow.h"

#include "monitor/ui/CallsPane.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Fonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

QString SessionTitle(const TransferRecord& r) { return QStringLiteral("監視の記録 %1").arg(r.id); }

QString SessionHeading(const TransferRecord& r) {
    QString text = RecordTimeText(r.started) + QStringLiteral(" ～ ") + RecordTimeText(r.ended);
    const QString port = RecordPortText(r);
    // A record without a port gets no separator for it, so the times and the result stay one wide
    // space apart.
    if (!port.isEmpty()) text += QStringLiteral("　") + port;
    return text + QStringLiteral("　") + RecordResultText(r);
}

SessionWindow::SessionWindow(const TransferRecord& record, const SessionContent& content, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmSession"));
    setWindowTitle(SessionTitle(record));
    setFont(WinFont(QStringLiteral("ＭＳ Ｐゴシック"), 9));

    lblSession = new QLabel(SessionHeading(record), this);
    lblSession->setObjectName(QStringLiteral("lblSession"));
    lblDamage = new QLabel(content.damage, this);
    lblDamage->setObjectName(QStringLiteral("lblDamage"));
    lblDamage->setWordWrap(true);
    // A hidden widget takes no room in a layout, so an undamaged record leaves no gap under the
    // heading.
    lblDamage->setVisible(!content.damage.isEmpty());

    txtLines = new QPlainTextEdit(this);
    txtLines->setObjectName(QStringLiteral("txtLines"));
    txtLines->setReadOnly(true);
    txtLines->setLineWrapMode(QPlainTextEdit::NoWrap);
    // This face is fixed-pitch, unlike the window's proportional one, so the times in front of the
    // lines stay in columns.
    txtLines->setFont(WinFont(QStringLiteral("ＭＳ 明朝"), 9));
    txtLines->setPlainText(SessionLinesText(content.lines));
    SetAccessible(txtLines, QStringLiteral("受信した行"));
    SetTip(txtLines, QStringLiteral("監視中に受信した行です。受信した時刻 (ミリ秒まで) が前に付いています"));

    // The session's time starts where the record does; a record without a start takes its first line.
    const int64_t start = record.started.isValid() ? record.started.toMSecsSinceEpoch()
                        : content.lines.empty()    ? 0 : content.lines.front().ms;
    // start counts milliseconds since the epoch; it is 0 only as a fallback when the record has
    // neither a start nor lines.
    fraCalls = new CallsPane(start, this);
    fraCalls->ShowRecorded(content.lines);

    cmdClose = new QPushButton(QStringLiteral("閉じる"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    SetAccessible(cmdClose, cmdClose->text());
    SetTip(cmdClose, QStringLiteral("このウィンドウを閉じます"));
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::close);

    auto* panes = new QHBoxLayout;
    panes->addWidget(txtLines, 2);
    panes->addWidget(fraCalls, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdClose);
    auto* body = new QVBoxLayout(this);
    body->setContentsMargins(Twips(240), Twips(180), Twips(240), Twips(180));
    body->addWidget(lblSession);
    body->addWidget(lblDamage);
    body->addLayout(panes, 1);
    body->addLayout(buttons);
    resize(Twips(16000), Twips(7600));
}

SessionWindow* ShowSessionWindow(Register& reg, int64_t id, QWidget* parent, QString* problem) {
    const std::optional<TransferRecord> record = reg.Get(id, problem);
    if (!record) return nullptr;
    const std::optional<SessionContent> content = reg.Session(id, problem);
    // Session() reports through the same problem pointer as Get(), so the caller need not know
    // which of the two reads failed.
    if (!content) return nullptr;
    auto* w = new SessionWindow(*record, *content, parent);
    // Closing deletes the window, so the returned pointer must not be used after that.
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}
