#pragma once
// The skinned dialog whose whole face comes from the skin files: its buttons, two-state
// buttons, links, PNG buttons, bitmaps and PNG pictures, its size, minimum size and caption
// band are read from the skin records of one window (source type and source id). The
// controls are built when the dialog is initialised, laid out on every paint pass, built
// again on a change of skin or language and freed when the dialog closes. It has its own
// system buttons (control ids 86 to 89) and a caption drag that takes a maximised window
// back to its normal size.
#include <QImage>
#include <QRect>
#include <QString>

#include <memory>
#include <vector>

#include "qzui/QZSkin.h"
#include "qzui/SSDialog.h"
#include "qzui/SysBtnIds.h"
#include "qzui/controls/CustomMenu.h"
#include "qzui/controls/HyperLink.h"
#include "qzui/controls/PngButton.h"
#include "qzui/controls/TranBtn.h"

namespace qzui::detail {
class CBkPicture;
struct SysButtons;
}  // namespace qzui::detail

namespace qz::UI::Dialogs {

// A control made from a skin record, with the record it was made from.
template <class Control, class Info>
struct stSkinControl {
    std::unique_ptr<Control> pCtrl;
    Info info;
};

struct stSkinPicture {
    std::shared_ptr<QImage> pImage;
    stPngInfo info;
};

class CQZDlgModel : public SSDialog {
    Q_OBJECT
public:
    explicit CQZDlgModel(QWidget* parent = nullptr);
    CQZDlgModel(unsigned templateId, QWidget* parent);
    ~CQZDlgModel() override;

    // The skin window of this dialog; called before the dialog is initialised.
    void SetDialogSourceID(int sourceType, int sourceId) {
        m_nSourceType = sourceType;
        m_nSourceId = sourceId;
    }
    // Added to every skin SourceID to make a control id.
    void SetBtnStartID(int start) { m_nBtnStartID = start; }
    void SetHasTitleImage(bool has, bool flag) {
        m_bHasTitleImage = has;
        m_bTitleImageFlag = flag;
    }
    // System-button bits; a style without 0x010 also turns the resizing edges off.
    virtual void SetSysbtnStyle(int style);
    int GetIDBtnInfo(int sourceType, int sourceId, std::vector<stBtnInfo>& list, const QString& element) const;
    bool DestroyWindow() override;
    // A change of skin or language: every skin control and system button is made again.
    virtual void changeskin();

protected:
    int OnCreate() override;
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;

    virtual QRect ChangeRect(QRect rect);
    virtual void DoPaint(QPainter* dc);
    virtual void SetPaintDcRect(QPainter* dc, QRect rect);
    virtual void DrawOwnBmp(QPainter* dc);
    virtual void DrawOwnPng(QPainter* dc);
    using SSDialog::DoSize;
    // Moves every control whose rectangle changed; sized tells whether the user is sizing.
    virtual void DoSize(int sized);
    virtual void InitSkin(int sourceType, int sourceId);
    virtual void DrawBkgnd(QPainter* dc);
    virtual void FreeResource();
    virtual void DoCreate();
    virtual void OnBnClickedSysMin();
    virtual void OnBnClickedSysMax();
    virtual void OnBnClickedSysClose();

    void ShowPicture(QPainter* dc, const QString& path, int x, int y, int cx, int cy);
    void ChangeBkPath();

    void OnLButtonDown(const QPoint& client, const QPoint& screen) override;
    void OnLButtonUp(const QPoint& client) override;
    void OnLButtonDblClk(const QPoint& client) override;
    // A caption drag of a maximised window restores it under the cursor.
    void OnMove(int x, int y) override;

    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;

    bool m_bMaximized = false;
    bool m_bNoFrame = false;
    bool m_bHasTitleImage = false;
    bool m_bTitleImageFlag = true;
    QString m_strAppDir;
    CCustomMenu m_menu;
    QString m_strBkPath;
    std::unique_ptr<qzui::detail::CBkPicture> m_pPicture;
    bool m_bLButtonDown = false;
    bool m_bMinimized = false;  // cleared when the window is shown normal again
    int m_nSysBtnStyle = SYSBTN_STYLE_DEFAULT;
    QRect m_rcRestore;
    int m_nTopHeight = 0, m_nBottomHeight = 0;
    int m_nDragLock = 0;
    QPainter* m_pPaintDC = nullptr;
    QRect m_rcPaint;
    int m_nBtnStartID = 0;
    int m_nSourceType = 0, m_nSourceId = 0;
    PngButton m_btnMin, m_btnMax, m_btnClose, m_btnRestore;

    std::vector<stbmpSourceInfo> m_vecOwnBmpInfo;
    std::vector<stBtnInfo> m_vecOwnBtnInfo;
    std::vector<stBtnInfo> m_vecDTranBtnInfo;
    std::vector<stSkinControl<CTranBtn, stBtnInfo>> m_vecDTranBtn;  // with the first record of its pair
    std::vector<stSkinControl<CTranBtn, stBtnInfo>> m_vecOwnBtn;
    std::vector<stbmpSourceInfo> m_vecSysBkBmp;
    std::vector<stHyperlinkInfo> m_vecHyperLinkInfo;
    std::vector<stSkinControl<CHyperLink, stHyperlinkInfo>> m_vecHyperLink;
    std::vector<stPngInfo> m_vecOwnPngInfo;
    std::vector<stSkinPicture> m_vecOwnPngImage;
    std::vector<stPngInfo> m_vecPngBtnInfo;
    std::vector<stSkinControl<PngButton, stPngInfo>> m_vecPngBtn;

private:
    qzui::detail::SysButtons Buttons();
    // Moves a control to target with repainting when it is elsewhere; true when moved.
    static bool PlaceControl(QWidget* control, const QRect& target);
    QRect LinkRect(CHyperLink* link, const stHyperlinkInfo& info);
};

}  // namespace qz::UI::Dialogs
