#pragma once
// The read-only view of conversations: a header line per message (sender, time) in a fixed
// font and colour, the body in the sender's font with faces and pictures; system notices,
// titles, separators, leave-messages and stored history lines; a small context menu.
#include <QImage>
#include <QList>
#include <QTextCursor>

#include <ctime>
#include <functional>
#include <list>

#include "skin/RichEditCtrlEx.h"

class QMenu;

class CMsgRichEditView : public CRichEditCtrlEx {
    Q_OBJECT
public:
    // Header colours (COLORREF).
    static constexpr COLORREF kRemoteHeader = 0xF00000;  // remote sender, leave-message, history
    static constexpr COLORREF kLocalHeader = 0xA0963C;
    static constexpr COLORREF kSystemText = 0x545454;
    static constexpr int kHeaderTwips = 200;
    // Menu commands.
    static constexpr int ID_CLEARALL = 1012, ID_SELECTALL = 1013, ID_COPY = 1014, ID_CUT = 1015, ID_PASTE = 1016;
    static constexpr uint32_t WM_NULL = 0;

    using Clock = std::function<std::time_t()>;
    // Shows the menu at a global point and returns the chosen command (0 for none).
    using MenuTracker = std::function<int(QMenu*, QPoint)>;

    explicit CMsgRichEditView(QWidget* parent = nullptr);
    ~CMsgRichEditView() override;

    // One message appended in several pieces (title, body, pictures) as one change of the
    // document: what is already shown is left as it is laid out, the new blocks are laid out
    // once, and the view scrolls to them at the end.
    class AppendBatch {
    public:
        explicit AppendBatch(CMsgRichEditView& view)
            : m_view(view), m_outer(view.m_pAppendCursor), m_cursor(view.WorkCursor()) {
            m_cursor.beginEditBlock();
            m_view.m_pAppendCursor = &m_cursor;
            m_view.m_bAppendFormatReset = false;
        }
        ~AppendBatch() {
            m_view.TakeAppendCursor();
            m_view.m_pAppendCursor = m_outer;
            m_cursor.endEditBlock();
            if (m_outer) {
                *m_outer = m_cursor;
                return;
            }
            // The caret went along with the text when it stood at the end: moving it there
            // again would only measure the new lines once more, and its typing format is put
            // on when the caret is next used.
            const QTextCursor caret = m_view.textCursor();
            if (caret.hasSelection() || caret.position() != m_cursor.position()) m_view.SetWorkCursor(m_cursor);
            else m_view.SetPendingCaretFormat(m_cursor.charFormat(), m_cursor.position());
            m_view.scrollToBottom();
        }
        AppendBatch(const AppendBatch&) = delete;
        AppendBatch& operator=(const AppendBatch&) = delete;

    private:
        CMsgRichEditView& m_view;
        QTextCursor* m_outer;
        QTextCursor m_cursor;
    };

    void SetHasMenu(bool has) { m_bHasMenu = has; }
    void SetContextReadOnly(bool readOnly) { m_bContextReadOnly = readOnly; }
    // The clock of AppendLocalMsg's time text (default: the system clock).
    void SetClock(Clock clock) { m_clock = std::move(clock); }
    void SetMenuTracker(MenuTracker tracker) { m_tracker = std::move(tracker); }

    // " %Y-%m-%d %H:%M:%S \n" in local time; empty when the time cannot be converted.
    static QString TimeText(std::time_t t);

    void AppendMessage(const QString& text, const QString& face, int size, int color, int flags);
    void AppendTitle(const QString& title, const QString& face, int size, int color, int flags);
    void AppendImageMessage(const QString& text, const std::list<QString>* picturePaths,
                            const std::list<QString>* animationPaths, const std::list<int>* pictureIds,
                            const std::list<int>* animationIds, const QString& face, int size, int color, int flags);
    void AppendSystemMsg(const QString& title, const QString& text, bool extraLine);
    void AppendSaperator();
    void AppendRemoteMsg(const QString& title, const QString& text, const QString& face, int size, int color,
                         int flags);
    void AppendRemoteMsg(const QString& title, const QString& text, QList<QImage>& bitmaps, const QString& face,
                         int size, int color, int flags);
    void AppendLocalMsg(const QString& title, const QString& text, const QString& face, int size, int color,
                        int flags);
    void AppendLocalMsg(const QString& title, const QString& text, QList<QImage>& bitmaps, const QString& face,
                        int size, int color, int flags);
    // time: seconds since 1970, UTC.
    void AppendLeaveWord(const QString& title, uint32_t time, const QString& text);
    // Pictures of the text are files below the picture folder prefix (bare names in it).
    void AppendHistoryMsg(const QString& name, const QString& text, const QString& time, const QString& face, int size,
                          int color, int flags);

    using CRichEditCtrlEx::AppendMsg;
    using CRichEditCtrlEx::InsertText;
    // The bitmap-fed reader: picture markers take the bitmaps off the front of the list.
    void InsertText(const QString& text, QList<QImage>& bitmaps);
    void InsertMsg(const QString& text, QList<QImage>& bitmaps, const QString& face, int size, int color, int flags);
    void AppendMsg(const QString& text, QList<QImage>& bitmaps, const QString& face, int size, int color, int flags);

    // The context menu at a global point, when the view has one; then WM_NULL to the parent.
    void OnContextMenu(QWidget* wnd, QPoint point);
    // Runs a menu command.
    void OnMenuCommand(int id);

    // Put in front of every picture path of a history line.
    QString m_strPicPathPrefix;

protected:
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    // Caret to the end, the header inserted and given the fixed header font in colour.
    void AppendHeader(const QString& text, COLORREF colour, bool clearEffects);

    bool m_bHasMenu = true;
    bool m_bContextReadOnly = true;
    Clock m_clock;
    MenuTracker m_tracker;
};
