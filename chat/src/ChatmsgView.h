#pragma once
// The message view base of every chat window: a child dialog holding one read-only message
// viewer, the map from picture object ids to their files, clear / select-all / copy, the
// picture viewer on a selected picture, and picture insertion that shrinks wide pictures to
// the pane and badges them as openable.
#include <QDialog>
#include <QImage>
#include <QString>

#include <functional>
#include <map>
#include <string>

#include "skin/MsgRichEditView.h"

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
};

class CDlgMsgViewBase : public QDialog {
    Q_OBJECT
public:
    static constexpr int ID_CLEARALL = 1012, ID_SELECTALL = 1013, ID_COPY = 1014;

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
    virtual void OnCopy();
    // Runs command 1012, 1013 or 1014; false for any other.
    bool OnCommand(int id);

    CChatmsgViewBase& Viewer() { return m_richView; }
    int TemplateId() const { return m_nTemplate; }

protected:
    // The object id of the one selected object, or -1 (animated tells which kind it is).
    int SelectedObject(bool* animated = nullptr) const;

    CChatmsgViewBase m_richView;
    std::map<int, std::string> m_mapImagePath;

private:
    int m_nTemplate = 0;
};
