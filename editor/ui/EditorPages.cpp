/*
 * Builds the page widget for a tab number and lets a margin-free layout stretch it over the
 * container; any number other than 1 or 2, not just 3, gives the messages page.
 */
#include "editor/ui/EditorPages.h"

#include "editor/ui/DestinationsPage.h"
#include "editor/ui/MessagesPage.h"
#include "editor/ui/OperationPage.h"

#include <QVBoxLayout>

EditorPage* CreateEditorPage(int tab, EditorHost& host, QWidget* container) {
    EditorPage* page = nullptr;
    switch (tab) {
    case 1: page = new DestinationsPage(host, container); break;
    case 2: page = new OperationPage(host, container); break;
    default: page = new MessagesPage(host, container); break;
    }
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    return page;
}
