#pragma once
// The answering-machine editor of a voice destination, on the answers and their
// descriptions of the lookup lists it is given (the destinations page's, which outlive it).
#include "editor/ui/ProcedureEditorDialog.h"

struct TypeLookupLists;

class AnswerEditor : public ProcedureEditorDialog {
    Q_OBJECT
public:
    AnswerEditor(TypeLookupLists& lists, QWidget* owner);
};
