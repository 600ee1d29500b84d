/*
 * Builds the page for a tab and gives it the whole of its container, which owns both page and
 * layout.
 */
#include "editor/ui/EditorPages.h"

#include "editor/ui/DestinationsPage.h"
#include "editor/ui/MessagesPage.h"
#include "editor/ui/OperationPage.h"

#include <QVBoxLayout>

EditorPage* CreateEditorPage(int tab, EditorHost& host, SettingsDocument& document, const ProgramData& data,
                             QWidget* container) {
    EditorPage* page = nullptr;
    switch (tab) {
    case 1: page = new DestinationsPage(host, document, data, container); break;
    case 2: page = new OperationPage(host, document, container); break;
    // Not only 3 but any number other than 1 and 2 ends up here as the messages page.
    default: page = new MessagesPage(host, document, data, container); break;
    }
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    return page;
}
