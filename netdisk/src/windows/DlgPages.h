#pragma once
// The offline page of the disk window and the reminder of synchronised folders without a
// local folder.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <functional>

#include "qzui/QZDlgEx.h"

class CHyperLink;
class CXPButton;
class CQZCloudDB;

class CDlgLogout : public QWidget {
    Q_OBJECT
public:
    static constexpr int IDC_REFRESH = 2038, IDC_NOTICE = 2039;
    // The host's signed-in flag ("QZ" 1042) and the way back online.
    using OnlineFn = std::function<bool()>;
    using BackFn = std::function<void()>;
    explicit CDlgLogout(QWidget* parent = nullptr);
    void SetOnline(OnlineFn online, BackFn back) {
        m_online = std::move(online);
        m_back = std::move(back);
    }
    // The refresh button's work.
    void Refresh();
    QPushButton* RefreshButton() const { return m_refresh; }
    CHyperLink* Notice() const { return m_notice; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QPushButton* m_refresh;
    CHyperLink* m_notice;
    OnlineFn m_online;
    BackFn m_back;
};

class CDlgRemind : public qz::UI::Dialogs::CQZDlgEx {
    Q_OBJECT
public:
    static constexpr int IDD = 2020, IDC_TEXT = 2059, IDC_CHECK = 2060;
    // The reminder is centred on the screen of the anchor window (the disk window).
    CDlgRemind(CQZCloudDB* db, QWidget* anchor);
    ~CDlgRemind() override;
    QCheckBox* Check() const { return m_check; }
    CXPButton* OkButton() const { return m_ok; }
    CXPButton* CancelButton() const { return m_cancel; }
    bool Command(int id) { return OnCommand(id, 0); }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    void DoOwnDraw(QPainter* dc, QRect rect) override;

private:
    CQZCloudDB* m_db;
    QWidget* m_anchor;
    CXPButton* m_ok = nullptr;
    CXPButton* m_cancel = nullptr;
    QCheckBox* m_check = nullptr;
    QLabel* m_text = nullptr;
};
