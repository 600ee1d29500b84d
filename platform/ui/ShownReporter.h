#pragma once
// For the start-up benchmark and the install test: installed on the application, it prints
// "mapped" when the first window is mapped (its first expose), "shown" once a widget of it is
// being painted, and ends the program at once.
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>

class ShownReporter : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && !mapped_ && watched->isWindowType() &&
            static_cast<QWindow*>(watched)->isExposed()) {
            mapped_ = true;
            std::fputs("mapped\n", stdout);
            std::fflush(stdout);
        }
        // The first paint of a widget: its window is being drawn; the report follows the pass.
        if (event->type() == QEvent::Paint && !reported_ && watched->isWidgetType()) {
            reported_ = true;
            QTimer::singleShot(0, [] {
                std::fputs("shown\n", stdout);
                std::fflush(stdout);
                std::_Exit(0);
            });
        }
        return false;
    }

private:
    bool mapped_ = false;
    bool reported_ = false;
};
