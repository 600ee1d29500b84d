/*
 * Declares a plain QDialog without controls or behaviour of its own.
 */
#pragma once
#include <QDialog>
class frmHistory : public QDialog {
public:
    explicit frmHistory(QWidget* parent);
};
