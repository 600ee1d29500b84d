/*
 * Sets up the general procedure editor for mail centres: CenterLayout supplies the captions,
 * numbers and help texts, and the constructor passes them on with the centres and their notes from
 * the lookup lists.
 */
#include "editor/ui/MailCenterEditor.h"

#include "settings/ProgramData.h"

namespace {

ProcedureEditorLayout CenterLayout() {
    return {QStringLiteral("携帯ﾒｰﾙｾﾝﾀｰ設定"),
            6480,
            QStringLiteral("携帯メールセンター"),
            1455,
            1560,
            4215,
            3000,
            true,
            QStringLiteral("携帯メールセンターを選択します。「ユーザー設定」を選ぶと") +
                QStringLiteral("メールセンターへの送信手順を編集できます。"),
            QStringLiteral("携帯メールセンターの電話番号とメッセージ送信手順の文字列です。50文字まで入力できます。")};
}

}  // namespace

MailCenterEditor::MailCenterEditor(TypeLookupLists& lists, QWidget* owner)
    : ProcedureEditorDialog(CenterLayout(), lists.centers, lists.centerNotes, owner) {}
