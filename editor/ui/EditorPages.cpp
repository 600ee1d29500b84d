#include "editor/ui/EditorPages.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

// Stands in for a page that is not built yet.
class PlaceholderPage : public EditorPage {
public:
    PlaceholderPage(EditorHost& host, QWidget* parent, const QString& title) : EditorPage(host, parent) {
        auto* layout = new QVBoxLayout(this);
        auto* label = new QLabel(title + QStringLiteral("（準備中）"), this);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    void ShowSettings() override {}
    void RefreshControls() override {}
};

EditorPage* Place(EditorPage* page, QWidget* container) {
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    return page;
}

}  // namespace

std::array<EditorPage*, 3> CreateEditorPages(EditorHost& host, const std::array<QWidget*, 3>& containers) {
    return {
        Place(new PlaceholderPage(host, containers[0], QStringLiteral("通報先の設定")), containers[0]),
        Place(new PlaceholderPage(host, containers[1], QStringLiteral("全体の設定")), containers[1]),
        Place(new PlaceholderPage(host, containers[2], QStringLiteral("送信メッセージ編集")), containers[2]),
    };
}
