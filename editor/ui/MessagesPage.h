#pragma once
// The message texts page: identification code, twelve messages with their live counters and
// the character-limit choice.
#include "editor/MessageRules.h"
#include "editor/ui/EditorPage.h"

#include <array>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;

class MessagesPage : public EditorPage {
    Q_OBJECT
public:
    // The character-limit table and the code tables are taken from data, which outlives the page.
    MessagesPage(EditorHost& host, SettingsDocument& document, const ProgramData& data, QWidget* parent);

    void InitControls() override;
    void NewSettings() override;
    void ShowSettings() override;
    void RefreshControls() override;
    bool FocusPlace(int place, int index) override;

    // Counters written by the validation (totals[n] for message n).
    void ShowCounters(const std::array<int, kMessages + 1>& totals);

    int FocusedMessage() const { return focusedMessage_; }

    // Controls, for the main window and tests. Message and counter indexes 1..kMessages.
    QLineEdit* IdCodeBox() const { return txtSikibetu_; }
    QLineEdit* MessageEdit(int n) const { return txtMessage_[n]; }
    QLabel* MessageLabel(int n) const { return lblMes_[n]; }  // 0 = the code's label
    QLabel* Counter(int n) const { return lblMojiSuu_[n]; }
    QComboBox* LimitList() const { return cmbMojiLimit_; }
    QLabel* LimitHelp() const { return lblLimitHelp_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LimitChosen(int n);
    void SetBoxText(QLineEdit* box, const QString& text);
    void SetRed(QLabel* label, bool red);
    void SetBold(QLabel* label, bool bold);
    void SetCounter(int n, int count, bool red);

    QLabel* Label(const QString& text, int x, int y, int w, int h);

    std::array<QLabel*, kMessages + 1> lblMes_{};
    QLineEdit* txtSikibetu_ = nullptr;
    std::array<QLineEdit*, kMessages + 1> txtMessage_{};
    std::array<QLabel*, kMessages + 1> lblMojiSuu_{};
    QComboBox* cmbMojiLimit_ = nullptr;
    QLabel* lblLimitHelp_ = nullptr;

    std::vector<MojiLimitRow> table_;  // as read at start; the list shows it
    MessageCodec codec_;               // judges the texts
    int focusedMessage_ = 0;
    // What the labels show now, so that a refresh touches only what changes.
    std::array<signed char, kMessages + 1> red_{};
    std::array<signed char, kMessages + 1> bold_{};
    std::array<signed char, kMessages + 1> countRed_{};
    std::array<int, kMessages + 1> count_{};
};
