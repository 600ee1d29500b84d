#pragma once
// The mail-centre editor of a mobile-mail destination, on G_CenterList and G_CenterNotes.
#include "editor/ui/ProcedureEditorDialog.h"

class frmEditCenter : public ProcedureEditorDialog {
    Q_OBJECT
public:
    explicit frmEditCenter(QWidget* owner);
};
