#pragma once
// The contract between the settings dialog and its pages.
#include <QWidget>

#include <cstdint>

namespace setting {

class CSetting;

// The changed flag and the focus operation of most pages.
class IOption {
public:
    virtual ~IOption() = default;
    // Puts the keyboard focus on the page's first control.
    virtual void SetOptionFocus() = 0;
    uint8_t m_bChanged = 0;
};

// A built-in page: a child of the dialog that fills its controls from the loaded settings
// and writes them back through the dialog's settings file.
class CSettingPage : public QWidget {
    Q_OBJECT
public:
    explicit CSettingPage(CSetting* host);
    ~CSettingPage() override;

    // Sets the controls from the loaded settings; never counts as a change.
    virtual void Fill() {}
    // Writes the controls back when changed and clears the changed flag; a refused value is
    // shown, focused and left unsaved. True when the page reports a change of its own
    // (the monitored folders page, whose save runs every time).
    virtual bool Save() { return false; }
    // The personal pages: true when a value was refused (and shown); nothing is saved then.
    virtual bool Validate() { return false; }
    // The user cancelled the dialog.
    virtual void Cancel() {}
    virtual bool IsChanged() const = 0;
    // The personal page's second flag.
    virtual bool IsFaceChanged() const { return false; }
    virtual void ClearFaceChanged() {}

    CSetting* Host() const { return m_host; }

protected:
    // A control changed: counted only while the dialog's shown flag is set.
    void MarkChanged();
    virtual void SetChangedFlag() = 0;

    CSetting* m_host;
};

// The pages of the built-in list that this library does not draw yet: a blank page with the
// page contract, so the list, the layout and the save order stay whole.
class CPendingPage : public CSettingPage, public IOption {
    Q_OBJECT
public:
    using CSettingPage::CSettingPage;
    bool IsChanged() const override { return m_bChanged != 0; }
    void SetOptionFocus() override { setFocus(); }
    bool Save() override {
        m_bChanged = 0;
        return false;
    }
    // A change from outside (a test, or a page still to come).
    void Touch() { MarkChanged(); }

protected:
    void SetChangedFlag() override { m_bChanged = 1; }
};

}  // namespace setting
