#pragma once
// The one QApplication of a window test program, made on first use and never destroyed:
// tearing Qt down among the exit handlers races its own static devices and can crash.
#include <QApplication>

QApplication& App();
