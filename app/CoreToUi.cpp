/*
 * Routes the log's boxes to the UI services through one installed callback, which asks for the
 * services anew at each box.
 */
#include "app/CoreToUi.h"

#include "platform/UiServices.h"
#include "serial/SystemLog.h"

namespace {

MsgIcon IconOf(LogBoxIcon icon) {
    switch (icon) {
    case LogBoxIcon::Exclamation: return MsgIcon::Exclamation;
    case LogBoxIcon::Critical: return MsgIcon::Critical;
    // Leaves the switch, so the return below serves this case.
    case LogBoxIcon::None: break;
    }
    return MsgIcon::None;
}

}  // namespace

void ConnectCoreToUi() {
    SetLogBoxDisplay([](const QString& title, const QString& text, LogBoxIcon icon) {
        Ui().MessageBox(title, text, IconOf(icon), MsgButtons::Ok);
    });
}

void DisconnectCoreFromUi() {
    SetLogBoxDisplay({});
}
