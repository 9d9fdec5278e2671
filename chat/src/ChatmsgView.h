#pragma once
// The message view base of every chat window: a child dialog holding one read-only message
// viewer, the map from picture object ids to their files, clear / select-all / copy, the
// picture viewer on a selected picture, and picture insertion that shrinks wide pictures to
// the pane and badges them as openable.
#include <QDateTime>
#include <QDialog>
#include <QHash>
#include <QImage>
#include <QString>

#include <functional>
#include <list>
#include <map>
#include <string>

#include "skin/MsgRichEditView.h"

class CHATMSGManagerNotify;
class QMenu;
class QMimeData;

namespace chatmsg {
// A file below the program folder (relative, '/' separated).
QString ProgramFile(const QString& relative);
// The near-white badge pixels (every component from 230 to 255) are left out.
bool IsBadgeTransparent(QRgb pixel);
}  // namespace chatmsg

class CChatmsgViewBase : public CMsgRichEditView {
    Q_OBJECT
public:
    static constexpr int kMinFitWidth = 30;

    explicit CChatmsgViewBase(QWidget* parent = nullptr);

    // Loads the picture (a broken or oversized file shows the error picture instead); with
    // fit, a picture at least as wide as the pane is halved until it is narrower (30 pixels
    // at least), smoothed and badged at its lower right. With replace, every object of the
    // id is replaced by it, else it goes in at the caret.
    void InsertImage(const QString& path, uint32_t id, bool replace, bool fit) override;

    // Takes every object of the id out and runs insert at each of their places (the caret
    // stands there); the caret then goes to the end. False when there is none.
    bool ReplaceObjects(int id, const std::function<void()>& insert);

    // The picture InsertImage makes for a pane of that width (null when the file does not load).
    static QImage FitPicture(const QImage& picture, int paneWidth, bool fit);
    // The badge, read once per path.
    static QImage Badge();

private:
    static QImage ProgramPicture(const QString& relative);

    // Pictures already shown, by path: used again while the file keeps its size and time.
    struct ShownPicture {
        qint64 size = 0;
        QDateTime modified;
        int paneWidth = 0;
        bool fit = false;
        QImage shown;
    };
    // Shared by the views of the process.
    static QHash<QString, ShownPicture>& Shown();
};

class CDlgMsgViewBase : public QDialog {
    Q_OBJECT
public:
    static constexpr int ID_CLEARALL = 1012, ID_SELECTALL = 1013, ID_COPY = 1014, ID_PICSAVEAS = 1015;
    using MenuTracker = std::function<int(QMenu*, QPoint)>;

    CDlgMsgViewBase();
    CDlgMsgViewBase(int templateId, QWidget* parent);
    ~CDlgMsgViewBase() override;

    // The UTF-8 path recorded for the picture object, or empty.
    std::string GetImagePath(int id) const;
    void SetImagePath(int id, const std::string& path) { m_mapImagePath[id] = path; }
    // Opens the picture viewer on the selected picture, when exactly one picture with a
    // recorded file is selected.
    void OpenSelectedImage();

    virtual void OnClearAll();
    virtual void OnSelectAll();
    // Puts the selection on the clipboard (SelectionMimeData).
    virtual void OnCopy();
    // Runs command 1012, 1013 or 1014; false for any other.
    bool OnCommand(int id);
    // Also 1015, saving the selected picture or face.
    virtual bool OnViewCommand(int id);

    // The clipboard data of the selection: text alone as text/plain; with pictures or faces
    // the "QZ_RichEdit_Format" markup (UTF-8) beside the plain text; a lone face as its
    // picture and the uri of its GIF file; a lone picture as image.
    QMimeData* SelectionMimeData() const;
    // A lone face is saved as a copy of its GIF file, a lone picture by the chosen suffix.
    void SavePicture();
    // One selected object: copy and save picture; else select all, copy (greyed without a
    // selection), clear all. The chosen command runs at once.
    void OnContextMenu(QPoint global);
    void SetMenuTracker(MenuTracker tracker) { m_tracker = std::move(tracker); }
    // A click on a link of the viewer (code = link id, the link's key).
    virtual void OnLinkClicked(unsigned code, uint32_t key) { (void)code, (void)key; }

    CChatmsgViewBase& Viewer() { return m_richView; }
    int TemplateId() const { return m_nTemplate; }

    // Where the pictures of a line come from. An incoming line's picture is one that arrived
    // early, else a placeholder waits for it; an own line's picture is read from the cache
    // folder and handed for upload.
    struct PictureSource {
        std::function<bool(const std::string& name, QString& path)> takeEarly;
        std::function<void(const std::string& name, int id)> await;
        std::function<void(const QString& path)> upload;
        QString cacheDir;
    };
    // Appends a line's text with its pictures in place of their tokens.
    void AppendBody(const QString& text, const QString& face, int size, int color, int flags,
                    const PictureSource& source, bool own);

protected:
    // The viewer's default font ("宋体" 10), wrapping at the pane's width, automatic links,
    // this view as its menu window, and its picture folders: the image cache of the IM core
    // (kept as the view's cache folder, '/' ended) and the program's picture folders.
    void InitViewer(CHATMSGManagerNotify& notify);
    // The IM core's image-cache folder, '/' ended (empty when it has none).
    static QString CacheFolder(CHATMSGManagerNotify& notify);
    // The object id of the one selected object, or -1 (animated tells which kind it is).
    int SelectedObject(bool* animated = nullptr) const;
    // A click on a picture or face selects it, as the rich edit does: its one character
    // becomes the selection. False, and the selection kept, when the point (in the viewer's
    // viewport) is on no object.
    bool SelectObjectAt(const QPoint& point);
    // Routes the viewer's keys and mouse to the hooks below, its menu request to
    // OnContextMenu, its link clicks to OnLinkClicked; Enter never ends the dialog.
    void WatchViewer();
    virtual void OnEscape() {}
    virtual void OnLeftButtonUp() {}
    // Esc: true when the window is to close (at once without input, else when the user says yes).
    bool ConfirmEscClose(bool hasInput);
    // The object becomes the animated loading picture under the same id.
    void ShowLoading(int id);

    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

    CChatmsgViewBase m_richView;
    std::map<int, std::string> m_mapImagePath;
    MenuTracker m_tracker;
    QString m_strImageCache;

private:
    int m_nTemplate = 0;
};
