#pragma once
// The logic below the windows shows no box and lets no window event run by itself: a program
// that has UI services connects the log's boxes to them here.
// Every program's main calls it once its services are installed (the tests' main too).
void ConnectCoreToUi();
// Undoes ConnectCoreToUi (before the services go).
void DisconnectCoreFromUi();
