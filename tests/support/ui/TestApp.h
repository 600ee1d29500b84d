#pragma once
// The one QApplication of a window test program, made on first use and never destroyed:
// tearing Qt down among the exit handlers races its own static devices and can crash.
#include <QApplication>

#include <functional>

QApplication& App();

// Lets window events run (and closed windows be deleted) until done() or limitMs; false on the
// limit.
bool WaitUntil(const std::function<bool()>& done, int limitMs = 5000);
