#pragma once
// The message editor: chat text with faces, pictures and custom animated pictures as
// images in the document, copy and paste that keep them, formatted appending, automatic
// links and the message font. It writes and reads the markup of CMsgMarkup.
//
// Every object is a QTextImageFormat image with a user value: 0-81 a face, 1000 a picture,
// 1001 and up a custom animated picture (its file in CQZSkin::m_mapImagePath), any other
// value a caller's own picture, not written back. Faces and animated pictures play through
// one QMovie per file.
//
// Paragraph breaks are written as "\r\n" (readers take "\r\n", "\n" and "\r").
//
// Files named by markup or by a caller are read only when they are regular files inside
// the editor's picture folders (a bare name is looked up in the first), at most 20 MiB;
// anything else is refused and logged: a face or animated picture then shows the error
// picture and keeps its own token, a picture shows nothing. Pasted and dropped files must be
// regular files of at most 20 MiB.
#include <QHash>
#include <QImage>
#include <QPaintDevice>
#include <QStringList>

#include <array>
#include <functional>
#include <list>
#include <memory>

#include "qzbase/ImageList.h"
#include "skin/MsgMarkup.h"
#include "skin/RichEditCtrlExBase.h"

// A metafile picture's mapping mode and extents.
struct METAFILEPICT {
    int mm = 0;
    int xExt = 0;
    int yExt = 0;
};

class CRichEditCtrlEx : public CRichEditCtrlExBase {
    Q_OBJECT
public:
    static constexpr int kMaxPictureBytes = 20 * 1024 * 1024;
    static constexpr uint32_t WM_RICHEDIT_CONTEXTMENU = 9999;
    // Selection types of the context-menu notice.
    static constexpr int SEL_EMPTY = 0, SEL_TEXT = 1, SEL_OBJECT = 2, SEL_MULTICHAR = 4, SEL_MULTIOBJECT = 8;
    static constexpr const char* kClipboardFormat = "QZ_RichEdit_Format";

    explicit CRichEditCtrlEx(QWidget* parent = nullptr);
    ~CRichEditCtrlEx() override;

    // The markup's tables and finders.
    static const char16_t* const* emotions;
    static const char16_t* const* emotionsLang;
    static const char16_t* const* GetEmotions() { return CMsgMarkup::GetEmotions(); }
    static const char16_t* const* GetEmotionsLang() { return CMsgMarkup::GetEmotionsLang(); }
    static int FindEmotion(QStringView p) { return CMsgMarkup::FindEmotion(p); }
    static int FindBitmapObject(QStringView p) { return CMsgMarkup::FindBitmapObject(p); }
    static int FindGifObject(QStringView p) { return CMsgMarkup::FindGifObject(p); }
    static QString FindBitmapPath(QStringView p) { return CMsgMarkup::FindBitmapPath(p); }
    static QString FindGifPath(QStringView p) { return CMsgMarkup::FindGifPath(p); }
    static int& m_nImageID;
    // The next custom picture id, also stored as the skin's last custom picture id.
    static int CreateImageID();

    // Set-up.
    bool Create(uint32_t style, const QRect& rect, QWidget* parent, unsigned id);
    // The window that receives the context-menu notice (9999, 0, selection type).
    void SetParentWnd(QWidget* wnd) { m_contextWnd = wnd; }
    void SetImage(QZ_Base::CImageList& list);
    bool AutoURLDetect(int enable);
    // The folders whose files markup may name; empty means the defaults: the face folder,
    // the error picture's folder and the Account folder of the program folder.
    void SetPictureFolders(const QStringList& folders) {
        m_pictureFolders = folders;
        m_movieByPath.clear();  // names are looked up again
    }
    QStringList GetPictureFolders() const;
    // The error picture's path below the program folder.
    static QString ErrorPicturePath();

    // Objects.
    void InsertBitmap(const QImage& bitmap, int id);
    virtual void InsertImage(const QString& path, uint32_t id, bool replace, bool fromMessage);
    int InsertGifImage(const QString& path, int id, bool replace);
    void InsertGif(const QString& path, int id) { InsertGifImage(path, id, false); }
    QImage GetImage(QZ_Base::CImageList& list, int index) const;
    void InsertEmotion(int index);
    QImage GetSelImagePath(QString& path);
    // When exactly one character is selected and it is an object: its user value, whether it
    // animates and (image not null) its picture.
    bool GetSelObject(int& value, bool& animated, QImage* image) const;
    QString SaveAsPicture();

    // Markup.
    int GetEditText(QString& text, bool selection, bool plain);
    void InsertText(const QString& text, bool fromMessage);
    void InsertImageText(const QString& text, const std::list<QString>* picturePaths,
                         const std::list<QString>* animationPaths, const std::list<int>* pictureIds,
                         const std::list<int>* animationIds);

    // Formatted text.
    void InsertText(const QString& text, const QString& face, int size, int color, int flags);
    void AppendMsg(const QString& text, const QString& face, int size, int color, int flags);
    void AppendImageText(const QString& text, const std::list<QString>* picturePaths,
                         const std::list<QString>* animationPaths, const std::list<int>* pictureIds,
                         const std::list<int>* animationIds, const QString& face, int size, int color, int flags);
    void AppendText(const QString& text, const QString& face, int size, int color, int flags);
    // AppendText("\n", QString(), 0, 0, 0): a line break in the control's default font.
    void AppendBreak();
    void GetMsgFormat(QString& face, int& size, int& color, int& flags) const;
    QString GetText() const;
    int DelEditText(QString& text, bool selection) const;
    void ScrollToBottom() { scrollToBottom(); }

    virtual void Copy();
    virtual void Paste();
    virtual void Cut();

    // Chat-input helpers.
    static int GetStringReturnCount(const QString& text, int n);
    static void PrepareMetaFile(const QPaintDevice* dc, const METAFILEPICT* picture, int& cx, int& cy);
    static bool HBITMAPToBmp(const QImage& bitmap, const QString& path);
    // No metafiles on this system: always 0.
    static int ConvertEMFToBMP(const QString& source, const QString& target, int flag);
    // The index of the first image writer for the MIME type, or -1.
    static int GetEncoderClsid(const QString& mimeType, QString* format);
    // The BMP writer's MIME type (empty when there is none).
    static QString GetBmpClSID();

    // The text of the last clicked automatic link.
    QString LastLinkText() const { return m_strLinkText; }
    // Runs the pending automatic-link detection now.
    void DetectLinks();
    // The selection type the context-menu notice carries.
    int GetSelectionType() const;
    // The face index under a point of the viewport (its tip shows there), or -1.
    int FaceAt(QPoint point) const;

    // Object properties of the images.
    static constexpr int kPropValue = QTextFormat::UserProperty + 1;
    static constexpr int kPropToken = QTextFormat::UserProperty + 2;
    static constexpr int kPropAnimated = QTextFormat::UserProperty + 3;
    static constexpr int kPropAutoLink = QTextFormat::UserProperty + 4;

protected:
    // The bitmap-fed reader: faces and full-form animated pictures as InsertText reads them;
    // each picture marker takes the next bitmap off the front of the list (a null one shows
    // nothing) and is consumed even when the list is empty. Surplus bitmaps stay in the list.
    void ReadBitmapText(const QString& text, QList<QImage>& bitmaps);
    // A picture that stored markup names, read by the policy of token files with folder
    // counted among the picture folders and bare names looked up in it; any image format.
    QImage ReadPictureIn(const QString& path, const QString& folder) const;
    // The message font over [start, end): face (at most 32 characters), size in points,
    // colour, effects; size 0 or an empty face gives the control's default font.
    void ApplyFormat(int start, int end, const QString& face, int size, int color, int flags);
    // AppendImageText, then AppendBreak.
    void AppendTextAndBreak(const QString& text, const std::list<QString>* picturePaths,
                            const std::list<QString>* animationPaths, const std::list<int>* pictureIds,
                            const std::list<int>* animationIds, const QString& face, int size, int color, int flags);

    QMimeData* createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    bool viewportEvent(QEvent* e) override;

private:
    enum class ReadMode { Token, UserFile };
    struct Movie;
    // The file a path names when the mode lets it be read (canonical for tokens), else empty.
    QString ResolvePicture(const QString& path, ReadMode mode, const QString& firstFolder = QString()) const;
    // Reads a regular file of at most kMaxPictureBytes without blocking on it; with
    // nofollow a resolved path that has turned into a link meanwhile is refused.
    bool ReadResolved(const QString& full, QByteArray& bytes, bool nofollow) const;
    bool ReadPictureBytes(const QString& path, ReadMode mode, QByteArray& bytes, QString* resolved) const;
    // Inserts at the reader's cursor while markup is read, else at the caret (moving it).
    void AtCaret(const std::function<void(QTextCursor&)>& insert);
    QImage ReadPicture(const QString& path, ReadMode mode) const;
    int InsertGifFrom(const QString& path, int id, bool replace, ReadMode mode);
    bool InsertErrorPicture(const QString& token);
    void InsertStill(QTextCursor& cursor, const QImage& image, int value, const QString& token);
    // The editor's movie of a resolved file (shared with the other editors), or null.
    Movie* MovieFor(const QString& resolved, bool nofollow);
    QTextCursor FindObject(int value, bool animated) const;
    QString SavePictureToken(int position, const QTextImageFormat& format, bool remember);
    void ReadMarkup(const QString& text, CMsgMarkup::Form form, const std::list<QString>* picturePaths,
                    const std::list<QString>* animationPaths, const std::list<int>* pictureIds,
                    const std::list<int>* animationIds, bool fullPictureReader, bool fromMessage,
                    QList<QImage>* bitmaps = nullptr);
    QMimeData* BuildCopyData() const;
    // The paste: the private format, else a picture (with its files when named), else text.
    void PasteFrom(const QMimeData* source);
    void ScheduleLinkScan(int from, int to);
    QTextCharFormat TextFormat() const;
    // The format of text put in at the cursor: the one before it without a picture's
    // properties, with the append's message font merged over it when there is one.
    // freshAtEnd: the cursor stands at the end without a format of its own.
    QTextCharFormat PlainFormat(const QTextCursor& cursor, const QTextCharFormat* appendFormat, bool freshAtEnd);
    // The document's own copy of a format equal to this one, or the format itself when the
    // document holds none.
    QTextCharFormat Interned(const QTextCharFormat& format) const;
    // The file of a face (0 to kFaceCount - 1) below the program folder, made once.
    const QString& FacePath(int face);
    // The document's index of the format a cursor at the end reads.
    int EndFormatIndex() const;
    // An object's format merged with a message font.
    struct ObjectMerge {
        QTextCharFormat with;
        QTextImageFormat merged;
    };
    // Inserts the object, in the append's message font at the reader's cursor (the merge kept
    // in last, when given, for the next object of the same format).
    void InsertObject(QTextCursor& cursor, const QTextImageFormat& format, ObjectMerge* last = nullptr);
    // The reader's text ends the document at the batch's cursor in that format.
    void NoteReadEnd(const QTextCursor& cursor, const QTextCharFormat& format);
    // The message font as ApplyFormat merges it.
    QTextCharFormat MessageFormat(const QString& face, int size, int color, int flags);

    QString m_strLinkText;
    QTextCursor* m_pInsertCursor = nullptr;
    // While an append reads its markup: the message font, and whether every object went in at
    // the reader's cursor so that the font could follow each one.
    const QTextCharFormat* m_pAppendFormat = nullptr;
    bool m_bAppendFormatted = true;
    // While the reader runs: the font its objects take, and whether the last one took it.
    const QTextCharFormat* m_pObjectFormat = nullptr;
    bool m_bObjectFormatted = false;
    // An append hands the reader the cursor MoveToEnd has just made.
    bool m_bFreshEnd = false;
    // The last merges of PlainFormat and the last message fonts.
    struct MergedFormat {
        int index = -1;       // of the format the merge started from, in the document
        QTextFormat stored;   // the format at that index then
        QTextCharFormat with, merged;
    };
    std::array<MergedFormat, 8> m_merged;
    size_t m_nextMerged = 0;
    // What the last read left at the end, and the formats of the breaks after such ends.
    QTextCharFormat m_readEndFormat;
    bool m_bReadEndKnown = false;
    struct BreakFormat {
        QTextCharFormat after, with, merged;
    };
    std::array<BreakFormat, 4> m_breakFormats;
    size_t m_nextBreakFormat = 0;
    struct MessageFont {
        QString face;
        int size = 0, color = 0, flags = 0;
        QTextCharFormat format;
    };
    std::array<MessageFont, 4> m_messageFonts;
    QString m_facePathsFor;
    std::array<QString, CMsgMarkup::kFaceCount> m_facePaths;
    size_t m_nextMessageFont = 0;
    // The default font as a format, for the unstyled pieces (made again when the font changes).
    QFont m_defaultFormatFont;
    QTextCharFormat m_defaultFormat;
    QImage m_errorPicture;
    QZ_Base::CImageList* m_pImageList = nullptr;
    QWidget* m_contextWnd = nullptr;
    QStringList m_pictureFolders;
    bool m_bAutoUrl = false;
    bool m_bScanning = false;
    int m_scanFrom = -1, m_scanTo = -1;
    quint64 m_nextResource = 1;
    QHash<QString, std::shared_ptr<Movie>> m_movies;  // by resolved file path
    QHash<QString, Movie*> m_movieByPath;             // by the path as named
    mutable QString m_defaultFoldersFor;
    mutable QStringList m_defaultFolders;
};
