#pragma once
// The line monitor's log box: a read-only plain text box whose lines are added at its end, shown
// scrolled to the end. Adding lines repaints only what they changed: the lines above scroll up
// as they were painted, and the scroll bars repaint only when they look different.
#include <QPlainTextEdit>

class LogBox : public QPlainTextEdit {
public:
    explicit LogBox(QWidget* parent = nullptr);

    // Adds text (lines each ended by '\n') at the end and scrolls to the end.
    void AddAtEnd(const QString& text);
    // Replaces the whole text and scrolls to the end.
    void ReplaceAll(const QString& text);

private:
    void ScrollToEnd();
};
