#pragma once
// The process-wide panel settings read from skin.ini: colours and metrics of the main
// window's panels, tab sheets and a few controls, some per-user file paths and the flag
// that tells whether a plug-in's modal dialog is open. The shell creates and loads them at
// start-up; everyone else reads the public fields of SkinExp::GetSkin().
#include <QImage>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

#include "qzui/QZColor.h"

class QPainter;

namespace skin {

class CSkin {
public:
    CSkin();
    virtual ~CSkin();
    CSkin(const CSkin&) = delete;
    CSkin& operator=(const CSkin&) = delete;

    virtual void Reserved1() {}
    // The integer of key in section of folder + "skin.ini"; 0 when empty or missing.
    virtual int ReadInt(const QString& folder, const QString& section, const QString& key);
    // "r,g,b" (decimal, blanks before each number) as a colour; 0 when a part is missing.
    virtual COLORREF ParseColor(const QString& text);
    virtual void Reserved2() {}
    virtual void ReleaseImageList();

    // Reads every key of the section; always 1.
    int Load(const QString& section);
    // The colour of key in section of folder + "skin.ini"; 0 when empty or missing.
    COLORREF ReadColor(const QString& folder, const QString& section, const QString& key);
    // Sets the modal-dialog flag and tells SkinExp's listeners when it changed. UI thread.
    void SetModalDialog(int open);

    // The text of a key as the settings see it: at most 259 characters, cut at the first ';'.
    static QString ReadValue(const QString& folder, const QString& section, const QString& key);
    // Leading blanks, then decimal digits up to the first other character; saturates at
    // INT_MAX; no digits give 0.
    static int ToInt(const QString& text);

    QString m_strSkinPath;  // program folder + "Res/tabsheet/"
    QString m_strSpare;
    COLORREF m_clrMainBk = 0;
    COLORREF m_clrMainBorder = 0;
    COLORREF m_clrTopMenuBarBk = 0;
    COLORREF m_clrTopMenuBarBorder = 0;
    COLORREF m_clrNavToolBarBk = 0;
    COLORREF m_clrNavToolBarBorder = 0;
    COLORREF m_clrTabCtrlBk = 0;
    COLORREF m_clrTabCtrlBorder = 0;
    COLORREF m_clrSearchPanelBk = 0;
    COLORREF m_clrSearchPanelBorder = 0;
    COLORREF m_clrQZAttribBk = 0;
    COLORREF m_clrQZAttribBorder = 0;
    COLORREF m_clrSettingLeftBk = 0;
    COLORREF m_clrSettingRightBk = 0;
    COLORREF m_clrSettingBottonBk = 0;
    COLORREF m_clrCEditExBorder = 0;
    COLORREF m_clrOfficeBoderColor = 0;
    COLORREF m_clrOfficeBKColor = 0;
    COLORREF m_clrTopCaptionBKColor = 0;
    COLORREF m_clrFrameBoderColor = 0;
    COLORREF m_clrStyleTop = 0;
    COLORREF m_clrStyleSecond = 0;
    COLORREF m_clrStyleButton = 0;
    COLORREF m_clrPenOFTabSheet = 0;
    int m_nTabIconTop = 0;
    int m_nTabIconLeft = 0;
    int m_nIMTabSpace = 0;
    int m_nIMTabTopEdge = 0;
    std::vector<QImage> m_ImageList;
    QString m_strTabPanelXml;     // user-data folder + "/conf/tabbutton/TabPanel.xml"
    QString m_strBackupXml;       // user-data folder + "/conf/tabbutton/backup.xml"
    QString m_strSettingXml;      // user-data folder + "/conf/setting/setting.xml"
    QString m_strMonitorIcon;     // program folder + "Res/DOCSHELF/QZMonitor.ico"
    QString m_strResourceText;    // "@" + program file + ",-101"
    int m_nModalDlg = 0;
};

// Holder of the one settings object. Every reader the holder made stays owned by it until
// DestroySkin, so a pointer GetSkin handed out stays valid until then.
class SkinExp : public QObject {
    Q_OBJECT
public:
    static SkinExp* GetInstance();
    // The current settings; null before CreateSkin and after DestroySkin.
    static CSkin* GetSkin();
    // Destroys the holder (DestroySkin first when it still holds settings).
    static void ReleaseInstance();

    // New settings, all 0 and empty, become the current ones.
    void CreateSkin();
    // 0 without settings; otherwise loads the section and returns 1.
    int LoadSkin(const QString& skinName);
    void DestroySkin();

    static SkinExp* m_pInstance;

signals:
    // The modal-dialog flag changed (panels postpone their refresh while it is 1).
    void ModalDialogChanged(int open);

protected:
    SkinExp() = default;
    ~SkinExp() override;

private:
    SkinExp(const SkinExp&) = delete;
    SkinExp& operator=(const SkinExp&) = delete;
    friend class CSkin;

    CSkin* m_pSkin = nullptr;
    std::vector<std::unique_ptr<CSkin>> m_vecSkins;  // every reader made, the current one last
};

// A small drawing helper.
class Cg_draw {
public:
    // Stretches the whole picture file into (x, y, width, height) of dc; flag has no effect.
    static void DrawBmp1(QPainter* dc, int x, int y, int width, int height, const QString& bitmapFile, int flag = 0);
};

}  // namespace skin
