#include "editor/ui/EditorPages.h"

#include "editor/ui/DestinationsPage.h"
#include "editor/ui/MessagesPage.h"
#include "editor/ui/OperationPage.h"

#include <QVBoxLayout>

namespace {

EditorPage* Place(EditorPage* page, QWidget* container) {
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    return page;
}

}  // namespace

std::array<EditorPage*, 3> CreateEditorPages(EditorHost& host, const std::array<QWidget*, 3>& containers) {
    return {
        Place(new DestinationsPage(host, containers[0]), containers[0]),
        Place(new OperationPage(host, containers[1]), containers[1]),
        Place(new MessagesPage(host, containers[2]), containers[2]),
    };
}
