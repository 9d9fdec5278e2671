#pragma once
// The XML skin engine: reads skin files whose root is "skin" and keeps their window skins,
// named menus and toolbars, watermark pictures, the string table and the dialog colour; it
// fills CCoolInterface (command names, command images, colour scheme) and hands CCoolMenu its
// watermark. UI thread only.
//
// What the lookups hand out is shared: a menu, window skin or picture obtained from the engine
// stays valid for its holder after a reload or Clear (the engine then holds new ones).
#include <QBrush>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QString>

#include <memory>

#include "qzui/QZColor.h"

class CCoolBarCtrl;
class CSkinWindow;
class CXMLElement;
class QMenu;
class QWidget;

class CSkin {
public:
    CSkin();
    virtual ~CSkin();
    CSkin(const CSkin&) = delete;
    CSkin& operator=(const CSkin&) = delete;

    static CSkin* GetInstance();
    static void ReleaseInstance();

    // The program folder that skin file names are relative to (no trailing '/'); the folder of
    // the executable until set.
    void SetAppPath(const QString& folder) { m_strAppPath = folder; }
    QString AppPath() const;

    // Full reload: Reset, then the second file, then the first (each relative to the program
    // folder and skipped when empty), then Finalise.
    void Apply(const QString& first, const QString& second);
    // Clears the engine and the cool interface, then loads "Languages\Definitions.xml".
    void Reset();
    // One skin file; false when it cannot be read as XML or its content fails.
    bool LoadSkinFile(const QString& path);
    // One parsed document; false when the root is not "skin", has no children, or a section
    // fails (the sections after it are not read; the failure is logged with its name).
    bool LoadFromXML(CXMLElement* root, const QString& folder);
    // Rebuilds only the menus from a language file; an empty name means
    // "Languages\default-chs.xml" of the program folder.
    bool ReloadMenus(const QString& languageFile = QString());
    // ReloadMenus() of the instance after a change of language, on the UI thread (posted there
    // when called from another thread); nothing without a widget application.
    static void ReloadDefaultMenus();
    // The dialog brush, and the cool menu's watermark (the one of target "CCoolMenu").
    void Finalise();
    // Releases everything loaded; the dialog colour stays.
    void Clear();

    // The newest window skin whose targets hold the name (case counts), or null.
    std::shared_ptr<CSkinWindow> GetWindowSkin(const QString& name) const;
    std::shared_ptr<QMenu> GetMenu(const QString& name) const;
    // Shows the named menu at point (screen coordinates); defaultId, when not 0, becomes its
    // default item. With CCoolMenu::TPM_RETURNCMD in flags the chosen command is returned,
    // otherwise it is posted to owner as WM_COMMAND and the result is 1. 0 when no menu has
    // the name.
    unsigned TrackPopupMenu(const QString& name, const QPoint& point, unsigned defaultId = 0, unsigned flags = 0,
                            QWidget* owner = nullptr);
    bool GetString(unsigned id, QString& text) const;
    // The picture stored under a target name, or a null picture.
    QPixmap GetWatermark(const QString& name) const;
    // Hides the bar's child windows, empties it and copies the named toolbar into it; false
    // (the bar left empty) for a null name or one without a toolbar.
    bool CreateToolBar(const QString& name, CCoolBarCtrl* bar) const;
    COLORREF GetDialogBkColor() const { return m_crDialog; }
    const QBrush& GetDialogBrush() const { return m_brDialog; }

    // The command an attribute names: a command name, else the text as an unsigned decimal
    // number (0 for neither).
    unsigned LookupCommandID(const CXMLElement* element, const QString& name = QStringLiteral("id")) const;

    QList<std::shared_ptr<CSkinWindow>> m_pSkins;  // newest first
    QHash<QString, QPixmap> m_pWatermarks;
    QHash<QString, std::shared_ptr<QMenu>> m_pMenus;
    QHash<unsigned, QString> m_pStrings;
    QHash<QString, std::shared_ptr<CCoolBarCtrl>> m_pToolbars;
    COLORREF m_crDialog;
    QBrush m_brDialog;

protected:
    bool LoadWindowSkins(CXMLElement* section, const QString& folder);
    bool LoadColourScheme(const CXMLElement* section);
    bool LoadWatermarks(const CXMLElement* section, const QString& folder);
    bool LoadMenus(const CXMLElement* section);
    bool LoadMenu(const CXMLElement* element);
    bool CreateMenu(const CXMLElement* element, QMenu* menu);
    bool LoadResourceMap(const CXMLElement* section);
    bool LoadStrings(const CXMLElement* section);
    bool LoadCommandImages(const CXMLElement* section, const QString& folder);
    bool LoadCommandIcon(const CXMLElement* element, const QString& folder);
    bool LoadCommandBitmap(const CXMLElement* element, const QString& folder);
    bool LoadToolbars(const CXMLElement* section);
    bool LoadToolbar(const CXMLElement* element);

private:
    // A file name relative to the program folder as a path of this system.
    QString ProgramFile(const QString& name) const;
    QString MenuText(const CXMLElement* element) const;

    QString m_strAppPath;
    QString m_strFile;  // the file being read, for the log
};
