#pragma once
// The knowledge assistant: a small floating button kept on top. A click, or text dropped on
// it, finds the scene of the user's front window and opens the knowledge display beside it;
// its leftmost strip drags it. The scene list is downloaded each time it is shown.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "DesktopScanner.h"
#include "DlgRvsDisplay.h"
#include "SceneList.h"
#include "SnsWindows.h"

class CCustomMenu;
class QMimeData;

namespace talkhub::history {


// What the assistant asks of its owner.
struct tagDoctorHost {
    std::function<QString()> knowledgeBase;  // the knowledge base's address; empty: no owner
    CBrowserDlg::SsoTran sso;                // an address in its single-sign-on form
    CDBManager* store = nullptr;
    std::function<void(int shown)> setShown;  // the host's "assistant shown" flag
    std::function<void()> showMain;           // show or hide the main window
    std::function<void()> exitApp;            // the host's exit
    std::function<QRect()> workArea;          // the desktop's work area
};

// A press at this point drags the window instead of starting a lookup.
bool InDoctorDragStrip(const QPoint& local, const QSize& size);

class CRvsDoctorWnd : public QWidget {
public:
    static constexpr int IDD = 172;
    static constexpr int ID_EXITAPP = 33026, ID_SHOWMAIN = 33027, ID_HIDE = 33028;
    static constexpr int kDragStrip = 22;
    static constexpr int kOpacity = 180;

    CRvsDoctorWnd(tagDoctorHost host, std::unique_ptr<IDesktopScanner> scanner,
                  CSceneListLoader::Pause pause = {}, QWidget* parent = nullptr);
    ~CRvsDoctorWnd() override;

    void LoadSceneList();
    // Ends the downloads and waits for them (module stop).
    void Stop();
    // Waits for the downloads to finish.
    void Join();
    void StartRvsScene(const QString& keyword);
    QString GetLocalScene();
    void OnCommand(int id);
    // Dragged data is taken when it holds plain text; a drop looks up with that text.
    static bool CanDrop(const QMimeData* data);
    bool Drop(const QMimeData* data);
    // The menu the right button shows (built anew each time).
    std::unique_ptr<CCustomMenu> MakeMenu();

    SceneSetPtr Scenes() const { return m_scenes; }
    CDlgRvsDisplay* Display() const { return m_display.data(); }
    bool Pressed() const { return m_pressed; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void moveEvent(QMoveEvent*) override;
    void showEvent(QShowEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragMoveEvent(QDragMoveEvent*) override;
    void dropEvent(QDropEvent*) override;

private:
    void PlaceDisplay();
    QRect WorkArea() const;

    tagDoctorHost m_host;
    std::unique_ptr<IDesktopScanner> m_scanner;
    CSceneListLoader m_loader;
    SceneSetPtr m_scenes;
    QPointer<CDlgRvsDisplay> m_display;
    bool m_pressed = false;
    bool m_dragging = false;
    QPoint m_dragOffset;
};

}  // namespace talkhub::history
