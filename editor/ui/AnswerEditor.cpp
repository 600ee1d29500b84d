/*
 * Supplies the measures, captions and help texts of the answering-service dialog and hands them,
 * with the answers and notes of the caller's lists, to ProcedureEditorDialog, which does the work.
 */
#include "editor/ui/AnswerEditor.h"

#include "settings/ProgramData.h"

namespace {

ProcedureEditorLayout AnswerLayout() {
    return {QStringLiteral("留守番電話設定"),
            6435,
            QStringLiteral("留守番電話ｻｰﾋﾞｽ："),
            1575,
            1800,
            3975,
            2760,
            false,
            QStringLiteral("留守番電話センターを選択します。「ユーザー設定」を選ぶと") + QStringLiteral("送信手順を編集できます。"),
            QStringLiteral("留守番電話センターとの送信手順の文字列です。50文字まで入力できます。")};
}

}  // namespace

AnswerEditor::AnswerEditor(TypeLookupLists& lists, QWidget* owner)
    : ProcedureEditorDialog(AnswerLayout(), lists.answers, lists.answerNotes, owner) {}
