#pragma once
// The answering-machine editor of a voice destination, on G_AnswerList and G_AnswerNotes.
#include "editor/ui/ProcedureEditorDialog.h"

class frmEditAnswer : public ProcedureEditorDialog {
    Q_OBJECT
public:
    explicit frmEditAnswer(QWidget* owner);
};
