#pragma once
// The panes of the one-to-one window: the left pane (message view above the input pane, a
// splitter between them, a notice strip along its top), the right pane (the partner card
// above the local user's picture) and that picture pane. None closes on Enter or Esc.
#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <memory>

#include "DlgChatmsgEdit.h"
#include "DlgMsgView.h"
#include "qzui/LeftTopMsgWnd.h"
#include "qzui/Splitters.h"

// What the picture pane asks of the window, in slot order.
class LocalMgrNotify {
public:
    virtual void GetLocalUserPhoto(QString& path) = 0;  // 0
    virtual void GetLocalUserSex(bool& female) = 0;     // 1

protected:
    ~LocalMgrNotify() = default;
};

// A pane of the window: a child dialog that Enter and Esc do not close.
class CChildPane : public QDialog {
    Q_OBJECT
public:
    explicit CChildPane(QWidget* parent) : QDialog(parent) {
        if (parent) setWindowFlags(Qt::Widget);
    }
    void accept() override {}
    void reject() override {}
};

// The left pane of a chat window: its message view above the input pane (158 pixels at
// first), a splitter bar between them, and a notice strip along the top of the view.
class CMsgLeftPane : public CChildPane {
    Q_OBJECT
public:
    static constexpr int IDD = 27004;
    static constexpr int IDC_SPLITTER = 27000;
    static constexpr int IDC_NOTICE = 2000;
    static constexpr int kNoticeTimer = 10;
    static constexpr int kNoticeHeight = 35;
    static constexpr int kInputHeight = 158, kMinInput = 150, kMinView = 80, kMaxDrag = 150;
    // The input pane's height in a pane of that client height.
    using HeightRule = int (*)(int client, int input);

    ~CMsgLeftPane() override;

    bool OnInitDialog();
    // A text shows the strip for that many seconds (a second one replaces it and restarts
    // the timer); an empty text hides it and the view takes the top again.
    void ShowTopMessage(const QString& text, int seconds);
    void RecalcLayout();
    void OnTimer(int id);

    CDlgChatmsgEdit& Input() { return m_input; }
    CVXSplitter& Splitter() { return m_splitter; }
    CLeftTopMsgWnd* Notice() const { return m_pNotice; }
    bool IsNoticeShown() const { return m_pNotice && m_bNoticeShown; }
    int NoticeTimer() const { return m_nTimer; }
    const QTimer& NoticeClock() const { return m_timer; }

protected:
    // view: the derived pane's own message view, which it initialises in InitView.
    CMsgLeftPane(CDlgMsgViewBase& view, CChatmsgEditNotify* editNotify, QWidget* parent, HeightRule rule,
                 bool logHide);
    virtual void InitView() = 0;
    // Closes view and input pane; the derived pane calls it while its view lives.
    void CloseChildren();

    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    CDlgMsgViewBase& m_view;
    CDlgChatmsgEdit m_input;
    CVXSplitter m_splitter;
    CLeftTopMsgWnd* m_pNotice = nullptr;
    int m_nTimer = 0;
    QTimer m_timer;
    HeightRule m_rule;
    bool m_bLogHide;
    bool m_bNoticeShown = false;
    bool m_bCreated = false;
};

class CDlgMainLeft : public CMsgLeftPane {
    Q_OBJECT
public:
    CDlgMainLeft(IMsgViewOwner& owner, CChatmsgEditNotify* editNotify, QWidget* parent = nullptr);
    ~CDlgMainLeft() override;

    void ShowTip(const QString& text, int seconds) { ShowTopMessage(text, seconds); }
    CDlgMsgView& MsgView() { return m_msgView; }
    // At least 150, and the view keeps 80.
    static int InputHeight(int client, int input);

protected:
    void InitView() override { m_msgView.OnInitDialog(); }

private:
    CDlgMsgView m_msgView;
};

class CDlgLocalMgr : public CChildPane {
    Q_OBJECT
public:
    static constexpr int IDD = 29011;
    static constexpr int IDC_PICTURE = 29010;

    explicit CDlgLocalMgr(LocalMgrNotify* notify, QWidget* parent = nullptr);
    bool OnInitDialog();
    // The frame of the picture child; the picture itself belongs to the partner card's issue.
    QWidget& PictureFrame() { return m_picture; }
    QString PhotoPath() const { return m_strPhoto; }
    bool IsFemale() const { return m_bFemale; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QWidget m_picture;
    LocalMgrNotify* m_pNotify;
    QString m_strPhoto;
    bool m_bFemale = false;
};

class CDlgMainRight : public CChildPane {
    Q_OBJECT
public:
    static constexpr int IDD = 29008;
    static constexpr int IDC_CARD = 29005;
    static constexpr int kPictureHeight = 126;
    // The card's place while it holds no card that tells its height for a width.
    static constexpr int kCardHeight = 236 - 126 - 33;
    // Between the card and the picture pane, room for both frames.
    static constexpr int kGap = 6;

    CDlgMainRight(LocalMgrNotify* notify, QWidget* parent = nullptr);
    ~CDlgMainRight() override;
    bool OnInitDialog();
    // The card at the top as high as it needs, the picture pane at the bottom; where the pane
    // is too low for both, the picture pane gives up height, not the card.
    void Layout();
    QWidget& Card() { return m_card; }
    CDlgLocalMgr& LocalMgr() { return m_local; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    int CardHeight(int width) const;
    QWidget m_card;
    CDlgLocalMgr m_local;
};
