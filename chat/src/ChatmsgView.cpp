/*
 * Runs a read-only conversation pane of text, inline pictures and animated faces, with menu,
 * clipboard, save and open actions. AppendBody gives picture tokens ids from CreateImageID; the
 * id, read back from an object's character format, links the document to m_mapImagePath and lets
 * InsertImage or ShowLoading swap the object later. User actions go the other way: the event
 * filter selects an object, and SelectedObject returns its id for opening or saving. The
 * constructor calls neither InitViewer, which sets font and folders, nor WatchViewer, which routes
 * keys and mouse. Pictures are cached in unlocked static tables, so this belongs on the GUI
 * thread.
 */
#include "ChatmsgView.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QFileInfo>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include "ChatPicture.h"
#include "ChatmsgLib.h"
#include "DlgChatmsgEdit.h"
#include "ShowImageDlg.h"
#include "chatmsg/CHATMSGManager.h"
#include "qzbase/QZPath.h"
#include "qzui/Caption.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"

namespace chatmsg {

QString ProgramFile(const QString& relative) {
    QString app = CQZSkin::GetInstance()->m_strAppPath;
    // The skin's program path wins; the base library's answer is only the fallback while the skin
    // has none set.
    if (app.isEmpty()) app = QString::fromStdU16String(QZ_Base::GetAppPath());
    return QString::fromStdU16String(QZ_Base::ResolvePath(app.toStdU16String(), relative.toStdU16String()));
}

// The badge comes from a JPEG, which has no alpha channel and does not keep white exact, so a
// range stands in for transparency. All three components must be in it: (230, 255, 240) is
// skipped, (229, 255, 255) is drawn.
bool IsBadgeTransparent(QRgb pixel) {
    const auto in = [](int c) { return c >= 230 && c <= 255; };
    return in(qRed(pixel)) && in(qGreen(pixel)) && in(qBlue(pixel));
}

}  // namespace chatmsg

// ---- CChatmsgViewBase ----------------------------------------------------------------

CChatmsgViewBase::CChatmsgViewBase(QWidget* parent) : CMsgRichEditView(parent) {
    // A conversation is only read here: no undo history of every line shown.
    document()->setUndoRedoEnabled(false);
}

QImage CChatmsgViewBase::ProgramPicture(const QString& relative) {
    // The program's own pictures, read once per resolved path.
    static QHash<QString, QImage> cache;
    const QString path = chatmsg::ProgramFile(relative);
    auto it = cache.find(path);
    // Whatever the load returns is kept, a null image too, so a file missing at the first request
    // is not looked for again while the process runs.
    if (it == cache.end()) it = cache.insert(path, chatmsg::LoadPictureFile(path));
    return *it;
}

QImage CChatmsgViewBase::Badge() { return ProgramPicture(QStringLiteral("Res/IM/openImage.jpg")); }

// Halves both sides until the width is below the pane's, so a picture exactly as wide as the pane
// is halved as well. A 1000x600 picture in a 400 pixel pane goes to 500x300, then 250x150.
// Narrower pictures, and calls without fit, return the picture unchanged and without a badge.
QImage CChatmsgViewBase::FitPicture(const QImage& picture, int paneWidth, bool fit) {
    if (picture.isNull()) return QImage();
    if (!fit || picture.width() < paneWidth) return picture;
    int w = picture.width(), h = picture.height();
    // The test for w > 1 ends the loop for a pane width of 0, where w would otherwise reach 0 and
    // never become smaller than the pane.
    while (w >= paneWidth && w > 1) {
        w >>= 1;
        h >>= 1;
    }
    // Only the width is raised to the minimum, the height stays as halved: 45x40 in a 40 pixel
    // pane becomes 22x20 and is drawn as 30x20.
    if (w <= kMinFitWidth) w = kMinFitWidth;
    if (h < 1) h = 1;
    // The sides are final here, so the scaling must not correct them for aspect ratio again. The
    // RGB888 result carries no alpha and takes the badge pixels directly through setPixel.
    QImage out = picture.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB888);
    const QImage badge = Badge().convertToFormat(QImage::Format_RGB32);
    if (!badge.isNull()) {
        // The offsets go negative when the badge is larger than the shrunken picture. With a badge
        // 48 wide on a picture 30 wide, x0 is -18 and the checks below skip badge columns 0 to 17,
        // leaving its lower right part.
        const int x0 = out.width() - badge.width(), y0 = out.height() - badge.height();
        for (int y = 0; y < badge.height(); ++y) {
            const int ty = y0 + y;
            if (ty < 0 || ty >= out.height()) continue;
            for (int x = 0; x < badge.width(); ++x) {
                const int tx = x0 + x;
                if (tx < 0 || tx >= out.width()) continue;
                const QRgb c = badge.pixel(x, y);
                if (!chatmsg::IsBadgeTransparent(c)) out.setPixel(tx, ty, c);
            }
        }
    }
    return out;
}

QHash<QString, CChatmsgViewBase::ShownPicture>& CChatmsgViewBase::Shown() {
    // Never destroyed: pictures may outlive the application object at exit.
    static auto* shown = new QHash<QString, ShownPicture>;
    return *shown;
}

void CChatmsgViewBase::InsertImage(const QString& path, uint32_t id, bool replace, bool fit) {
    // A picture shown before, in any view, is decoded once while its file stays as it was.
    const QFileInfo info(path);
    QImage shown;
    QHash<QString, ShownPicture>& cache = Shown();
    auto cached = cache.find(path);
    // The cached image was made for one pane width and fit setting, so these must match as well as
    // the file's size and time; after a resize the picture is decoded and fitted again.
    if (cached != cache.end() && info.isFile() && cached->size == info.size() &&
        cached->modified == info.lastModified() && cached->paneWidth == width() && cached->fit == fit) {
        shown = cached->shown;
    } else {
        const QImage picture = chatmsg::LoadPictureFile(path);
        if (picture.isNull()) {
            // A picture that does not decode shows as broken rather than waiting for ever.
            const QImage broken = ProgramPicture(QStringLiteral("Res/IM/errorBmp.bmp"));
            // Without the error picture there is nothing to insert, and with replace the old
            // object stays in place.
            if (broken.isNull()) return;
            // The error picture is shown unfitted and is not stored in the cache, so the next call
            // for this path tries to decode the file again.
            shown = FitPicture(broken, width(), false);
        } else {
            shown = FitPicture(picture, width(), fit).convertToFormat(QImage::Format_ARGB32);
            constexpr int kShownPictures = 64;
            constexpr qint64 kShownBytes = 32 << 20;
            // The total counts the new picture as well as those held. At four bytes a pixel a
            // 1000x800 image takes 3,200,000 bytes, so ten fit under the limit of 33,554,432 and
            // the eleventh empties the cache.
            qint64 bytes = shown.sizeInBytes();
            for (const ShownPicture& p : std::as_const(cache)) bytes += p.shown.sizeInBytes();
            // Everything is dropped at once instead of picking an oldest entry, and the new
            // picture goes in afterwards even if it alone exceeds the limit. This also invalidates
            // the iterator found above, which must not be used from here on. QImage shares its
            // data by reference count, so copies held elsewhere stay valid.
            if (cache.size() >= kShownPictures || bytes > kShownBytes) cache.clear();
            cache.insert(path, {info.size(), info.lastModified(), width(), fit, shown});
        }
    }
    if (!replace) {
        InsertBitmap(shown, int(id));
        return;
    }
    // The same id goes back in, so the object can be found and replaced again later.
    ReplaceObjects(int(id), [&] { InsertBitmap(shown, int(id)); });
}

// Collects the positions first and edits afterwards, because changing the document while walking
// its blocks and fragments would invalidate the iterators. The callback should insert at the caret
// and leave the text before it alone, since the remaining places lie there.
bool CChatmsgViewBase::ReplaceObjects(int id, const std::function<void()>& insert) {
    std::vector<int> places;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            // Neighbouring objects with equal formats can share one fragment, so the loop below
            // records a place for each character of the fragment, not one for the fragment.
            const QTextCharFormat cf = it.fragment().charFormat();
            if (cf.isImageFormat() && cf.hasProperty(kPropValue) && cf.intProperty(kPropValue) == id)
                for (int i = 0; i < it.fragment().length(); ++i) places.push_back(it.fragment().position() + i);
        }
    if (places.empty()) return false;
    // From the last one, so the earlier places keep their positions.
    for (auto p = places.rbegin(); p != places.rend(); ++p) {
        QTextCursor c(document());
        c.setPosition(*p);
        c.setPosition(*p + 1, QTextCursor::KeepAnchor);
        c.removeSelectedText();
        // The caret is moved to the gap because the callback takes no position and inserts where
        // the caret is.
        setTextCursor(c);
        insert();
    }
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    setTextCursor(end);
    return true;
}

// ---- CDlgMsgViewBase -----------------------------------------------------------------

CDlgMsgViewBase::CDlgMsgViewBase() : CDlgMsgViewBase(0, nullptr) {}

CDlgMsgViewBase::CDlgMsgViewBase(int templateId, QWidget* parent)
    : QDialog(parent), m_nTemplate(templateId) {
    // A child dialog of its window: a pane, not a window of its own.
    if (parent) setWindowFlags(Qt::Widget);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(&m_richView);
    m_richView.setReadOnly(true);
}

CDlgMsgViewBase::~CDlgMsgViewBase() {
    // The viewer is a member: take it out of the layout before the widget tree goes.
    m_richView.setParent(nullptr);
}

// AppendBody records no path for a broken picture or for one still awaited, so these answer empty
// and cannot be opened or saved until SetImagePath supplies one.
std::string CDlgMsgViewBase::GetImagePath(int id) const {
    auto it = m_mapImagePath.find(id);
    return it == m_mapImagePath.end() ? std::string() : it->second;
}

int CDlgMsgViewBase::SelectedObject(bool* animated) const {
    int start = 0, end = 0;
    const_cast<CChatmsgViewBase&>(m_richView).GetSel(start, end);
    // An object takes exactly one character in the document, so a selection of any other length
    // cannot be a single object.
    if (end - start != 1) return -1;
    QTextCursor c(m_richView.document());
    // QTextCursor::charFormat describes the character before the cursor, so the position has to be
    // just behind the object.
    c.setPosition(start + 1);
    const QTextCharFormat cf = c.charFormat();
    if (!cf.isImageFormat() || !cf.hasProperty(CRichEditCtrlEx::kPropValue)) return -1;
    if (animated) *animated = cf.boolProperty(CRichEditCtrlEx::kPropAnimated);
    return cf.intProperty(CRichEditCtrlEx::kPropValue);
}

bool CDlgMsgViewBase::SelectObjectAt(const QPoint& point) {
    QTextDocument* doc = m_richView.document();
    // The point is relative to the viewport while the hit test works in document coordinates, so
    // the scroll offsets are added.
    const QPoint inDoc = point + QPoint(m_richView.horizontalScrollBar()->value(), m_richView.verticalScrollBar()->value());
    const int near = doc->documentLayout()->hitTest(inDoc, Qt::FuzzyHit);
    if (near < 0) return false;
    // The hit is the place before or after the object, by the half of it the point is in.
    for (int at : {near, near - 1}) {
        if (at < 0) continue;
        QTextCursor c(doc);
        c.setPosition(at);
        c.setPosition(at + 1, QTextCursor::KeepAnchor);
        if (c.selectedText() != QString(QChar::ObjectReplacementCharacter)) continue;
        const QTextCharFormat f = c.charFormat();
        if (!f.isImageFormat() || !f.hasProperty(CRichEditCtrlEx::kPropValue)) continue;
        const QTextImageFormat image = f.toImageFormat();
        QTextCursor before(doc);
        before.setPosition(at);
        const QRect left = m_richView.cursorRect(before);
        // The box is built upward from the bottom of the caret's rectangle, in viewport
        // coordinates like the point. With the caret at left 40 and bottom 119, a 32x32 image
        // covers x 40 to 71 and y 88 to 119; the check below accepts one pixel more to the right
        // and below. It is needed because a fuzzy hit also answers for points beside the object.
        const QRect box(left.left(), left.bottom() + 1 - int(image.height()), int(image.width()), int(image.height()));
        if (!box.adjusted(0, 0, 1, 1).contains(point)) continue;
        m_richView.SetSel(at, at + 1);
        return true;
    }
    return false;
}

void CDlgMsgViewBase::OpenSelectedImage() {
    const int id = SelectedObject();
    if (id < 0) return;
    const std::string path = GetImagePath(id);
    if (path.empty()) return;
    // The dialog is owned by this view through its parent, and show() returns at once, so it stays
    // open after this call.
    auto* dlg = new CShowImageDlg(this);
    dlg->SetImagePath(path);
    dlg->Create();
    dlg->show();
    dlg->activateWindow();
    dlg->setFocus();
}

// Read-only is lifted just for the clearing. The id map is left alone, so GetImagePath still
// answers for pictures no longer shown.
void CDlgMsgViewBase::OnClearAll() {
    m_richView.setReadOnly(false);
    m_richView.ClearAllText();
    m_richView.setReadOnly(true);
}

void CDlgMsgViewBase::OnSelectAll() { m_richView.SetSel(0, -1); }

// The clipboard takes ownership of the data object, so it must not be deleted or kept here.
void CDlgMsgViewBase::OnCopy() { QApplication::clipboard()->setMimeData(SelectionMimeData()); }

// Not virtual itself, but it calls the virtual handlers, so a derived view changes a command by
// overriding its handler.
bool CDlgMsgViewBase::OnCommand(int id) {
    switch (id) {
    case ID_CLEARALL: OnClearAll(); return true;
    case ID_SELECTALL: OnSelectAll(); return true;
    case ID_COPY: OnCopy(); return true;
    default: return false;
    }
}

bool CDlgMsgViewBase::OnViewCommand(int id) {
    if (id == ID_PICSAVEAS) {
        SavePicture();
        return true;
    }
    return OnCommand(id);
}

namespace {
QString U8(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
}  // namespace

// Walks the selected blocks and builds two texts side by side: plain, with characters only, and
// tokens, where objects appear as markup that can be turned back into pictures. It also remembers
// the last object met, as a file or as an image, which matters only when that object turns out to
// be alone. The caller owns the result, which is empty when nothing usable is selected.
QMimeData* CDlgMsgViewBase::SelectionMimeData() const {
    const QTextCursor sel = m_richView.textCursor();
    const int from = sel.selectionStart(), to = sel.selectionEnd();
    QString tokens, plain;
    int objects = 0;
    QImage lone;
    QString loneFile;
    const char16_t* const* faces = CRichEditCtrlEx::GetEmotions();
    for (QTextBlock b = m_richView.document()->findBlock(from); b.isValid() && b.position() <= to; b = b.next()) {
        // A block starting behind the selection's start means a paragraph break was selected, so
        // the break goes into both texts.
        if (b.position() > from) {
            tokens += QStringLiteral("\r\n");
            plain += QStringLiteral("\r\n");
        }
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            // Clips the fragment to the selection. For a fragment at 10 of length 8 and a
            // selection from 12 to 15, fs is 12 and fe is 15, so mid(2, 3) is taken.
            const int fs = qMax(from, f.position()), fe = qMin(to, f.position() + f.length());
            if (fs >= fe) continue;
            const QTextCharFormat cf = f.charFormat();
            if (!cf.isImageFormat()) {
                const QString t = f.text().mid(fs - f.position(), fe - fs);
                tokens += t;
                plain += t;
                continue;
            }
            const int value = cf.intProperty(CRichEditCtrlEx::kPropValue);
            const bool animated = cf.boolProperty(CRichEditCtrlEx::kPropAnimated);
            // Ids below kFaceCount index the table of built-in faces; animated ids from there up
            // are looked up in the skin's map of image paths.
            if (animated && value >= 0 && value < CMsgMarkup::kFaceCount) {
                tokens += QString::fromUtf16(faces[value]);
                ++objects;
                loneFile = CMsgMarkup::FaceFilePath(CQZSkin::GetInstance()->m_strAppPath, value);
            } else if (animated && value >= CMsgMarkup::kFaceCount) {
                const QString p = CQZSkin::GetInstance()->m_mapImagePath.value(value);
                tokens += CMsgMarkup::GifToken(p);
                ++objects;
                loneFile = p;
            } else if (auto path = m_mapImagePath.find(value); path != m_mapImagePath.end()) {
                tokens += CMsgMarkup::PictureToken(U8(path->second));
                ++objects;
                // Cleared so that a face met earlier does not make the final choice below treat
                // this picture as a file.
                loneFile.clear();
                lone = m_richView.document()
                           ->resource(QTextDocument::ImageResource, QUrl(cf.toImageFormat().name()))
                           .value<QImage>();
                // The image held by the document is preferred; the file is read only when the
                // document has none under that name.
                if (lone.isNull()) lone = chatmsg::LoadPictureFile(U8(path->second));
            }
        }
    }
    auto* data = new QMimeData;
    // Spaces and line breaks alone do not count as text, so a picture selected together with an
    // empty line is still copied as a lone picture.
    const bool hasText = !plain.trimmed().isEmpty();
    if (objects == 0) {
        if (hasText) data->setText(plain);
    } else if (objects > 1 || hasText) {
        data->setData(QString::fromLatin1(CRichEditCtrlEx::kClipboardFormat), tokens.toUtf8());
        data->setText(plain);
    } else if (!loneFile.isEmpty()) {
        data->setImageData(chatmsg::LoadPictureFile(loneFile));
        data->setUrls({QUrl::fromLocalFile(loneFile)});
    } else {
        data->setImageData(lone);
    }
    return data;
}

void CDlgMsgViewBase::SavePicture() {
    bool animated = false;
    const int id = SelectedObject(&animated);
    if (id < 0) return;
    // An animated object is saved from its file, because going through a decoded image would keep
    // only a single picture. The id picks the source as in SelectionMimeData: built-in face or the
    // skin's map.
    if (animated) {
        chatmsg::SaveAnimationAs(this, id < CMsgMarkup::kFaceCount
                                           ? CMsgMarkup::FaceFilePath(CQZSkin::GetInstance()->m_strAppPath, id)
                                           : CQZSkin::GetInstance()->m_mapImagePath.value(id));
        return;
    }
    const std::string path = GetImagePath(id);
    if (path.empty()) return;
    chatmsg::SavePictureAs(this, chatmsg::LoadPictureFile(U8(path)));
}

void CDlgMsgViewBase::OnContextMenu(QPoint global) {
    QMenu menu(this);
    const bool oneObject = SelectedObject() >= 0;
    const auto add = [&](const char* key, int id) {
        QAction* a = menu.addAction(chatmsg::LangText(key));
        // The command id travels as the action's data, separate from the translated label.
        a->setData(id);
        return a;
    };
    if (oneObject) {
        add("history.menu.copy", ID_COPY);
        add("history.menu.picsaveas", ID_PICSAVEAS);
    } else {
        add("history.menu.selectall", ID_SELECTALL);
        QAction* copy = add("history.menu.copy", ID_COPY);
        copy->setEnabled(m_richView.textCursor().hasSelection());
        menu.addSeparator();
        add("history.menu.clearall", ID_CLEARALL);
    }
    // A result of 0 means nothing was chosen, so no command may use 0 as its id. The call goes
    // through the virtual OnViewCommand, so derived views can handle the choice themselves.
    if (const int chosen = chatmsg::TrackMenu(m_tracker, menu, global)) OnViewCommand(chosen);
}

// Scans the text for picture tokens, gives each one an id and a path, and passes text, paths and
// ids to the viewer together. Pictures and animations travel in separate lists, and each path list
// must stay parallel to its id list, in the order of the tokens: every branch of the loop adds
// exactly one path for the one id it adds.
void CDlgMsgViewBase::AppendBody(const QString& text, const QString& face, int size, int color, int flags,
                                 const PictureSource& source, bool own) {
    const chatmsg::PictureScan scan = chatmsg::ScanPictureTokens(text);
    std::list<QString> pictures, animations;
    std::list<int> pictureIds, animationIds;
    // The program's placeholder pictures, resolved when a line needs one.
    QString placeholderPath, brokenPath;
    const auto placeholder = [&] {
        if (placeholderPath.isEmpty()) placeholderPath = chatmsg::ProgramFile(QStringLiteral("Res/IM/sendingBmp.bmp"));
        return placeholderPath;
    };
    const auto broken = [&] {
        if (brokenPath.isEmpty()) brokenPath = chatmsg::ProgramFile(QStringLiteral("Res/IM/errorBmp.bmp"));
        return brokenPath;
    };
    bool marks = false;
    for (const chatmsg::PictureToken& t : scan.tokens) {
        // A token of this kind gets no id and does not set marks, so a line holding no other kind
        // is appended as plain text.
        if (t.kind == chatmsg::PictureToken::Other) continue;
        marks = true;
        const int id = CRichEditCtrlEx::CreateImageID();
        if (t.kind == chatmsg::PictureToken::Broken) {
            pictures.push_back(broken());
            pictureIds.push_back(id);
            continue;
        }
        const bool animated = t.kind == chatmsg::PictureToken::Animated;
        if (animated) CQZSkin::GetInstance()->m_nLastImageID = id;
        std::list<QString>& paths = animated ? animations : pictures;
        (animated ? animationIds : pictureIds).push_back(id);
        if (own) {
            // Plain concatenation, so the cache folder has to end with '/' already, as CacheFolder
            // makes it.
            const QString path = source.cacheDir + t.name;
            paths.push_back(path);
            m_mapImagePath[id] = path.toUtf8().toStdString();
            if (source.upload) source.upload(path);
            continue;
        }
        QString path;
        const std::string name = t.name.toUtf8().toStdString();
        // A picture that arrived before its line is used at once and its path recorded, so it can
        // be opened without waiting.
        if (source.takeEarly && source.takeEarly(name, path)) {
            paths.push_back(path);
            m_mapImagePath[id] = path.toUtf8().toStdString();
        } else {
            // Registers the name with the id the placeholder will carry. The object enters the
            // document only in the append call at the end, so a picture delivered from inside this
            // callback would find nothing to replace.
            if (source.await) source.await(name, id);
            paths.push_back(placeholder());
        }
    }
    if (!marks) {
        m_richView.AppendMessage(scan.text, face, size, color, flags);
        return;
    }
    m_richView.AppendImageMessage(scan.text, &pictures, &animations, &pictureIds, &animationIds, face, size, color,
                                  flags);
}

QString CDlgMsgViewBase::CacheFolder(CHATMSGManagerNotify& notify) {
    std::u16string dir;
    QString cache;
    // A nonzero answer counts as success; otherwise the folder stays empty and no '/' is added,
    // which would turn it into the root folder.
    if (notify.GetImageCacheDir(dir)) cache = QString::fromStdU16String(dir);
    if (!cache.isEmpty() && !cache.endsWith(u'/')) cache += u'/';
    return cache;
}

void CDlgMsgViewBase::InitViewer(CHATMSGManagerNotify& notify) {
    CHARFORMATEX f;
    f.face = QStringLiteral("宋体");
    // Twips are twentieths of a point, so 200 gives 10 points.
    f.heightTwips = 200;
    m_richView.SetDefaultCharFormat(f);
    m_richView.setLineWrapMode(QTextEdit::WidgetWidth);
    qzui::NameControl(&m_richView, chatmsg::LangText("chatmsg.view.name"));
    // Falls back to breaking inside a word, so a long address without spaces wraps instead of
    // running out of the pane.
    m_richView.setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_richView.AutoURLDetect(1);
    m_richView.SetParentWnd(this);
    m_strImageCache = CacheFolder(notify);
    QStringList folders;
    // The image cache is listed first, and left out when the IM core has none, so no empty folder
    // name enters the list.
    if (!m_strImageCache.isEmpty()) folders << m_strImageCache;
    folders << chatmsg::ProgramFile(QStringLiteral("Res/faces/big")) << chatmsg::ProgramFile(QStringLiteral("Res/IM"))
            << chatmsg::ProgramFile(QStringLiteral("Res")) << chatmsg::ProgramFile(QStringLiteral("Account"));
    m_richView.SetPictureFolders(folders);
}

void CDlgMsgViewBase::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    m_richView.show();
}

void CDlgMsgViewBase::WatchViewer() {
    // Both need the filter: mouse events arrive at the viewport, key events at the viewer itself.
    m_richView.installEventFilter(this);
    m_richView.viewport()->installEventFilter(this);
    m_richView.SetHasMenu(false);
}

bool CDlgMsgViewBase::ConfirmEscClose(bool hasInput) {
    if (!hasInput) return true;
    // Any answer other than yes keeps the window open.
    return chatmsg::ShowMessageBox(this, chatmsg::LangText("imgroup.dlgmsgview.escclose"),
                                   chatmsg::MB_YESNO | chatmsg::MB_ICONINFORMATION) == chatmsg::IDYES;
}

void CDlgMsgViewBase::ShowLoading(int id) {
    const QString loading = chatmsg::ProgramFile(QStringLiteral("Res/loadingImage.gif"));
    // The loading animation keeps the id, so a later InsertImage with replace finds it; when no
    // object has the id, nothing happens.
    m_richView.ReplaceObjects(id, [&] { m_richView.InsertGifImage(loading, id, false); });
}

bool CDlgMsgViewBase::eventFilter(QObject* watched, QEvent* e) {
    if (watched == &m_richView || watched == m_richView.viewport()) {
        switch (e->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
                // Consumed here, so Esc reaches neither the viewer nor the dialog's own handling;
                // what it does is up to the override of OnEscape.
                OnEscape();
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
                // A click (no text dragged over) on a picture selects it first.
                if (watched == m_richView.viewport() && !m_richView.textCursor().hasSelection())
                    SelectObjectAt(static_cast<QMouseEvent*>(e)->position().toPoint());
                // The release is not consumed: the hook runs first and the viewer then still
                // handles the event itself.
                OnLeftButtonUp();
            }
            break;
        case QEvent::ContextMenu:
            // The viewer asks its parent for the menu, with the kind of selection.
            qzui::PostMessageTo(this, CRichEditCtrlEx::WM_RICHEDIT_CONTEXTMENU, 0,
                                intptr_t(m_richView.GetSelectionType() & 0xFFFF));
            // Keeps Qt's standard text menu from opening; the posted message brings up this view's
            // own menu once the current event is done.
            return true;
        case QEvent::MouseButtonDblClick:
            if (watched == m_richView.viewport()) {
                SelectObjectAt(static_cast<QMouseEvent*>(e)->position().toPoint());
                OpenSelectedImage();
                // Consumed, so the viewer does not also select the word under the pointer.
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, e);
}

void CDlgMsgViewBase::keyPressEvent(QKeyEvent* e) {
    // QDialog would reject and hide itself on Esc, making the pane disappear from its window, so
    // only the hook runs.
    if (e->key() == Qt::Key_Escape) {
        OnEscape();
        return;
    }
    // QDialog would press a default button on Enter, so the key stops here.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return;
    QDialog::keyPressEvent(e);
}

bool CDlgMsgViewBase::event(QEvent* e) {
    if (const qzui::CNotifyEvent* n = qzui::AsNotify(e)) {
        if (n->header.hwndFrom == &m_richView) {
            if (const _HYPERLINKINFO* link = n->Record<_HYPERLINKINFO>()) OnLinkClicked(n->header.code, link->key);
            // Every notice from the viewer ends here, also one without a link record; only notices
            // from other senders go on to the base class.
            return true;
        }
    }
    if (const qzplat::CMessageEvent* m = qzui::AsMessage(e)) {
        if (m->msg == CRichEditCtrlEx::WM_RICHEDIT_CONTEXTMENU) {
            // The menu opens where the pointer is when the posted message is handled, as the
            // message carries only the selection type and no position.
            OnContextMenu(QCursor::pos());
            return true;
        }
    }
    return QDialog::event(e);
}
