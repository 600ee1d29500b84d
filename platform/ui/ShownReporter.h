#pragma once
// For the start-up benchmark: installed on the application, it prints "shown" as soon as the
// first window is being painted and ends the program at once.
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

class ShownReporter : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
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
    bool reported_ = false;
};
