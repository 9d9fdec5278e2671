#pragma once
// The owner-drawn list of notes: one row per note (an owned copy as its data), a click
// expands a row and inserts its detail row below it, with a "×" link to delete the note.
#include <functional>
#include <list>

#include <QImage>
#include <QListWidget>
#include <QPoint>

#include "note/NoteInfo.h"

class CListNotify;
class CHyperLink;

class CNoteList : public QListWidget {
    Q_OBJECT
public:
    CNoteList(CListNotify* owner, QWidget* parent);
    ~CNoteList() override;

    void AddNote(const stNoteInfo& note);
    void LoadNotes(const std::list<stNoteInfo>& notes);
    void ModifyNote(const stNoteInfo& note);
    void DeleteAllNotes();

    // The row's owned copy; null for the detail row or no row.
    stNoteInfo* NoteAt(int row) const;
    int ExpandedRow() const { return m_expanded; }
    CHyperLink* DeleteLink() const { return m_link; }

    // The mouse handling, by row (-1: no row under the point).
    void ClickRow(int row);
    void RightClickRow(int row, const QPoint& global);
    void DoubleClickRow(int row);
    // Message 1145 of the delete link; 1.
    int OnLinkClicked(const QString& label);
    void DeleteExpanded();

    // The pop-up menu: the chosen command (1 change, 2 delete, 0 none); tests replace it.
    std::function<int(const QPoint&)> menu;

    // Shortened texts as drawn.
    static QString ShortTitle(const std::u16string& title);
    static QString ShortContent(const std::u16string& content);
    // What a row is drawn as: 0 normal, 1 expanded, 2 detail.
    int RowKind(int row) const;
    // Which mark of the marks bitmap a note shows: 0 none, 1 upper, 2 lower, 3 both.
    static int MarkKind(const stNoteInfo& note);
    // The detail row's text for a note.
    static QString DetailText(const stNoteInfo& note);

    QImage bmpExpanded, bmpDetail, bmpRowStart, bmpAlarm, bmpNote, bmpMarks;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool event(QEvent* e) override;

private:
    void FreeRow(int row);
    int ChooseFromMenu(const QPoint& global);

    CListNotify* m_owner;
    int m_expanded = -2;
    CHyperLink* m_link = nullptr;
};
