#pragma once
// One page of the main window's tab strip. The main window creates the three pages (each when
// first needed), places them in its page containers and drives them; a page edits the record its
// host holds.
#include "editor/SettingsDocument.h"
#include "settings/SettingsRecord.h"

#include <QWidget>
#include <cstdint>

// What a page may ask of the main window.
class EditorHost {
public:
    virtual ~EditorHost() = default;
    // The update flag: false while the window fills its controls from the record. While it is
    // false a page neither refreshes nor writes phone-number boxes back.
    virtual bool UpdateFlag() const = 0;
    // After a control wrote its field: brings enabling, colours, counters and labels in line
    // (does nothing while the update flag is off).
    virtual void RefreshControls() = 0;
};

class EditorPage : public QWidget {
public:
    // document: the settings the page edits, the host's; both outlive the page.
    EditorPage(EditorHost& host, SettingsDocument& document, QWidget* parent)
        : QWidget(parent), host_(host), document_(document) {}

    // Once, when the page is built: fill the fixed lists, set labels and tooltips. The record
    // is left as it is: a page may be built after a file was opened.
    virtual void InitControls() {}
    // The device type changed (or a file of the other type was opened): read the lists that
    // depend on the type again.
    virtual void TypeChanged() {}
    // NewSettings: the boxes that NewSettings fills directly (phone numbers, messages).
    virtual void NewSettings() {}
    // Fill every control of the page from the record (update flag is off meanwhile).
    virtual void ShowSettings() = 0;
    // The page's refresh rules; the main window calls this for the page shown.
    virtual void RefreshControls() = 0;
    // Give the focus to the control of a validation place (see editor/CheckSettings.h);
    // false when the page has no such control.
    virtual bool FocusPlace(int /*place*/, int /*index*/) { return false; }

protected:
    EditorHost& host() const { return host_; }
    SettingsDocument& Document() const { return document_; }
    SettingsRecord& Record() const { return document_.Record(); }
    int16_t DeviceType() const { return document_.DeviceType(); }

private:
    EditorHost& host_;
    SettingsDocument& document_;
};
