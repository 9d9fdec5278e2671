#pragma once
// The partner card of the one-to-one window (photo, mobile, telephone, e-mail, position from
// the skin records of source type 4, id 6) and its picture pane, which the local picture
// pane of the window uses too.
#include <QStringList>

#include "DlgMainPanes.h"
#include "chatmsg/CHATMSGManager.h"
#include "qzui/QZDlgModel.h"
#include "skin/SmallControls.h"

namespace chatmsg {
// Keeps the child as large as its parent from now on.
void FillParent(QWidget* child);
}  // namespace chatmsg

class CDlgRemoteImage : public CChildPane {
    Q_OBJECT
public:
    static constexpr int IDD = 29010;
    static constexpr int IDC_PICTURE = 29010;
    static constexpr int kSide = 129;

    // notify and userid: whose information window a click opens (null: none).
    CDlgRemoteImage(CHATMSGManagerNotify* notify, uint32_t userid, QWidget* parent = nullptr);
    // The photo at path, else the default picture of the sex; fitted into 129 x 129.
    void SetImage(const QString& path, bool female);
    void SetClickable(bool clickable);
    bool IsClickable() const { return m_bClickable; }
    QRect ImageRect() const { return m_rcImage; }
    QString ImagePath() const { return m_strImage; }
    CImageButton& Button() { return m_button; }
    void OnClick();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    CHATMSGManagerNotify* m_pNotify;
    uint32_t m_nUserId;
    CImageButton m_button;
    bool m_bClickable = false;
    QRect m_rcImage;
    QString m_strImage;
};

class CDlgRemoteMgr : public qz::UI::Dialogs::CQZDlgModel {
    Q_OBJECT
public:
    static constexpr unsigned IDD = 29005;
    static constexpr int kSourceType = 4, kSourceId = 6;

    CDlgRemoteMgr(CHATMSGManagerNotify& notify, const tagUserInfo& partner, QWidget* parent = nullptr);
    ~CDlgRemoteMgr() override;
    void SetPartnerImage(const QString& path, bool female);
    // The link click of the card (document id "0" mobile, "2" e-mail).
    void OnLinkClick(const QString& docId);

    CDlgRemoteImage* Picture() { return m_pImage.get(); }
    // Mobile, telephone, e-mail and position as shown.
    const QStringList& Texts() const { return m_texts; }
    CHyperLink* Link(int i) const;
    // The photo and the rows under it, whole, at that width.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool OnInitDialog() override;
    void DoSize(int sized) override;
    void DrawBkgnd(QPainter* dc) override;
    void paintEvent(QPaintEvent* e) override;

private:
    static constexpr int kLeft = 15, kTop = 6, kBottom = 6;
    void Layout();
    CHATMSGManagerNotify& m_notify;
    tagUserInfo m_partner;
    std::unique_ptr<CDlgRemoteImage> m_pImage;
    QStringList m_texts;
    // The width the texts were last fitted to: the pane lays out on every paint, and its
    // tips set again ask for the next one.
    int m_nFittedWidth = -1;
};
