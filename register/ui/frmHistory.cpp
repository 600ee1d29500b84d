/*
 * Constructs a dialog that only hands its parent to QDialog.
 */
#include "register/ui/frmHistory.h"
frmHistory::frmHistory(QWidget* parent) : QDialog(parent) {}
