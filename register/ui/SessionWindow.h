#pragma once
// A recorded session of the line monitor: its lines with their times beside the 通話 pane (the
// call list and timeline, as the monitor showed them). A record that is not whole shows what
// could be read and says why.
#include "register/Register.h"

#include <QDialog>

class CallsPane;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class SessionWindow : public QDialog {
public:
    SessionWindow(const TransferRecord& record, const SessionContent& content, QWidget* parent);

    QLabel* lblSession = nullptr;      // when, where, how it ended
    QLabel* lblDamage = nullptr;       // why the record is not whole; hidden when it is
    QPlainTextEdit* txtLines = nullptr;
    CallsPane* fraCalls = nullptr;
    QPushButton* cmdClose = nullptr;
};

// The window title and heading of a session record: "監視の記録 12", "2027/01/02 09:30:15 ～ ... COM3 /dev/ttyUSB0".
QString SessionTitle(const TransferRecord& record);
QString SessionHeading(const TransferRecord& record);

// Reads session id and shows it over parent (not modal; it deletes itself when closed); null with
// problem when the record cannot be read.
SessionWindow* ShowSessionWindow(Register& reg, int64_t id, QWidget* parent, QString* problem);
