#pragma once
// The answering-machine editor of a voice destination, on the answers and their
// descriptions of the lookup lists it is given (the destinations page's, which outlive it).
#include "editor/ui/ProcedureEditorDialog.h"

struct TypeLookupLists;

class frmEditAnswer : public ProcedureEditorDialog {
    Q_OBJECT
public:
    frmEditAnswer(TypeLookupLists& lists, QWidget* owner);
};
