#pragma once
// The skinned resizable dialog bases.
//
// CSkinDialog takes a window skin of the XML skin engine by name (SkinMe): without a caption,
// framed by the skin's frame thickness around the same client area and shaped by the skin's
// region. It never paints its background: a derived dialog paints its whole client area. The
// skin belongs to the engine; when the engine reloads or clears its skins, every dialog that
// took one takes the skin of the same name again (ReapplySkins), so none keeps a skin the
// engine dropped.
//
// CSkinChildDialog is a child pane that paints its background, and so the static texts on
// it, in the skin's main-dialog colour, and lets the cool menu draw the pop-up menus it owns.
// UI thread only.
#include <QString>

#include <memory>

#include "qzui/ResizableDialog.h"

class CSkinWindow;
class QMenu;

class CSkinDialog : public CResizableDialog {
    Q_OBJECT
public:
    explicit CSkinDialog(unsigned templateId = 0, QWidget* parent = nullptr);
    ~CSkinDialog() override;

    // Takes the newest window skin targeting name and, for a non-zero command, the small icon
    // of that command. True when a skin was found; otherwise the caption comes back and the
    // window is its normal frame around the same client area.
    bool SkinMe(const QString& name, unsigned iconCommand);
    // The skin in use, or null; taken again by name when the engine dropped it.
    CSkinWindow* GetSkin();
    const QString& SkinName() const { return m_strSkinName; }

    // Every dialog that took a skin takes the skin of its name again (after a reload or a clear
    // of the skin engine).
    static void ReapplySkins();

protected:
    int OnCreate() override;
    bool OnInitDialog() override;
    void resizeEvent(QResizeEvent* event) override;

    std::weak_ptr<CSkinWindow> m_pSkin;  // the engine's; not owned

private:
    QString m_strSkinName;
    unsigned m_nSkinIcon = 0;
    bool m_bSkinAsked = false;
};

class CSkinChildDialog : public CResizableDialog {
    Q_OBJECT
public:
    explicit CSkinChildDialog(unsigned templateId = 0, QWidget* parent = nullptr);
    ~CSkinChildDialog() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void WatchMenu(QMenu* menu);
};
