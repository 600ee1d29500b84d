#pragma once
// The mail-centre editor of a mobile-mail destination, on the centers and their
// descriptions of the lookup lists it is given (the destinations page's, which outlive it).
#include "editor/ui/ProcedureEditorDialog.h"

struct TypeLookupLists;

class MailCenterEditor : public ProcedureEditorDialog {
    Q_OBJECT
public:
    MailCenterEditor(TypeLookupLists& lists, QWidget* owner);
};
