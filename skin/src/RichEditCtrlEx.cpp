/*
 * Shows chat markup as rich text and writes it back as markup. ReadMarkup splits a text into
 * tokens and puts pictures and animations in as image objects, whose character format carries a
 * value, an animated flag and sometimes the original token; GetEditText, GetText and the selection
 * queries work from those properties. During a read the insert helpers share one cursor through
 * m_pInsertCursor, and an append passes its font through m_pAppendFormat. Picture files go through
 * ResolvePicture before they are opened, and animations are shared by the editors of the process.
 * Link marking collects a range and runs later from the event loop, while m_bScanning keeps the
 * editor's own format changes from starting another scan.
 */
#include "skin/RichEditCtrlEx.h"

#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QKeyEvent>
#include <QMimeData>
#include <QMovie>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SkinLog.h"
#include "qzbase/QZPath.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"

namespace {

// The character a QTextDocument holds at the place of an inline image.
constexpr char16_t kPlaceholder = u'\xFFFC';

QString AppPath() { return CQZSkin::GetInstance()->m_strAppPath; }

// Whether a part of the path between '/' or '\\' separators is "..".
bool HasParentStep(QStringView path) {
    qsizetype start = 0;
    // The loop goes one step past the end so that the last part is tested too: in "a/.." the step
    // at i = 4 finds start = 2 and two dots. A name such as "a..b" is four characters long and
    // passes.
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != u'/' && path[i] != u'\\') continue;
        if (i - start == 2 && path[start] == u'.' && path[start + 1] == u'.') return true;
        start = i + 1;
    }
    return false;
}

QString Resolve(const QString& relative) {
    return QString::fromStdU16String(QZ_Base::ResolvePath(AppPath().toStdU16String(), relative.toStdU16String()));
}

QString NewGuidName(const char* extension) {
    // Id128 is the form without braces and hyphens, so the name is 32 hex digits and the
    // extension.
    return QUuid::createUuid().toString(QUuid::Id128) + QLatin1String(extension);
}

QImage ToBitmap(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32); }

}  // namespace

namespace {

// One animated file for every editor of the process: read and decoded once while the file
// keeps its size and time, playing while an editor shows it.
struct SharedMovie {
    QByteArray bytes;
    // The movie reads from this buffer. Members are destroyed in reverse order, so the buffer has
    // to stay declared before the movie to outlive it.
    QBuffer buffer;
    QMovie movie;
    QSize size;
    // The value -1 equals no file's size, so an entry left with it is read again at the next
    // lookup.
    qint64 fileSize = -1;
    qint64 modifiedNs = 0;
    // Counts the Movie objects that hold this entry. At 0 the movie is paused and the entry may be
    // dropped from the cache.
    int users = 0;
    bool animated = false;  // more than one frame: it plays while an editor shows it
};

// Files kept decoded for the editors still to come (the faces and a few custom pictures).
constexpr qsizetype kSharedMovies = 256;

// Never destroyed: its movies may outlive the application object at exit.
QHash<QString, std::shared_ptr<SharedMovie>>& SharedMovies() {
    static auto* movies = new QHash<QString, std::shared_ptr<SharedMovie>>;
    return *movies;
}

// Size and modification time of a regular file of at most `limit` bytes; false otherwise.
bool RegularFileStamp(const QString& path, bool nofollow, qint64 limit, qint64& size, qint64& modifiedNs) {
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    // lstat describes a symbolic link itself, which then fails the regular-file test; stat
    // describes the file it points to.
    if ((nofollow ? ::lstat(name.constData(), &st) : ::stat(name.constData(), &st)) != 0) return false;
    if (!S_ISREG(st.st_mode) || st.st_size > limit) return false;
    size = qint64(st.st_size);
    // Whole nanoseconds, so that two writes within the same second still give different stamps
    // where the file system records them.
    modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

}  // namespace

// An editor's use of a shared movie: its frames under a resource name of the editor's document.
struct CRichEditCtrlEx::Movie {
    std::shared_ptr<SharedMovie> shared;
    QString resource;
    QSize size;
    // The connected slot holds a raw pointer to this Movie, so the connection must end with it.
    QMetaObject::Connection frames;
    // The object's format for the last id, and its last merge with a message font.
    int formatId = -1;
    QTextImageFormat format;
    CRichEditCtrlEx::ObjectMerge merge;
    Movie() = default;
    // A copy would lower the user count twice in the destructor after it was raised once.
    Movie(const Movie&) = delete;
    Movie& operator=(const Movie&) = delete;
    ~Movie() {
        // The shared movie may live on with other editors, so its signal has to be cut before this
        // object goes.
        QObject::disconnect(frames);
        if (shared && --shared->users == 0) shared->movie.setPaused(true);  // resumed by the next user
    }
};

const char16_t* const* CRichEditCtrlEx::emotions = CMsgMarkup::GetEmotions();
const char16_t* const* CRichEditCtrlEx::emotionsLang = CMsgMarkup::GetEmotionsLang();
// A reference and not a second counter: ids made through either class come from the same sequence.
int& CRichEditCtrlEx::m_nImageID = CMsgMarkup::m_nImageID;

int CRichEditCtrlEx::CreateImageID() {
    const int id = CMsgMarkup::CreateImageID();
    CQZSkin::GetInstance()->m_nLastImageID = id;
    return id;
}

CRichEditCtrlEx::CRichEditCtrlEx(QWidget* parent) : CRichEditCtrlExBase(parent) {
    // Reports edits of text and format alike. A pure deletion has added = 0 and still asks for a
    // scan at its position, because joining two pieces can make or break an address.
    connect(document(), &QTextDocument::contentsChange, this, [this](int from, int, int added) {
        if (m_bAutoUrl && !m_bScanning) ScheduleLinkScan(from, from + added);
    });
}

CRichEditCtrlEx::~CRichEditCtrlEx() = default;

bool CRichEditCtrlEx::Create(uint32_t style, const QRect& rect, QWidget* parent, unsigned id) {
    return qzui::CreateChild(this, parent, rect, int(id), style);
}

void CRichEditCtrlEx::SetImage(QZ_Base::CImageList& list) {
    // The list is kept by address, so it must live as long as the editor uses it. A list that is
    // not created leaves the former one in place.
    if (list.IsCreated()) m_pImageList = &list;
}

// ---- files ---------------------------------------------------------------------------

QStringList CRichEditCtrlEx::GetPictureFolders() const {
    // Folders set on the editor replace the default ones; the two are not combined.
    if (!m_pictureFolders.isEmpty()) return m_pictureFolders;
    const QString app = AppPath();
    // An empty list makes ResolvePicture turn down Token paths, unless the caller names a folder
    // of its own.
    if (app.isEmpty()) return {};
    // The defaults are worked out again only when the application path differs from the one they
    // were made for.
    if (m_defaultFoldersFor != app) {
        m_defaultFoldersFor = app;
        m_defaultFolders = {Resolve(QStringLiteral("Res/faces/big")), Resolve(QStringLiteral("Res/IM")),
                            Resolve(QStringLiteral("Account"))};
    }
    return m_defaultFolders;
}

QString CRichEditCtrlEx::ErrorPicturePath() { return Resolve(QStringLiteral("Res/IM/errorBmp.bmp")); }

// Turns a picture name into the path to open, or an empty string if it is refused. UserFile paths
// come back unchanged. Token paths must exist and, with links followed, lie below one of the
// picture folders or below firstFolder.
QString CRichEditCtrlEx::ResolvePicture(const QString& path, ReadMode mode, const QString& firstFolder) const {
    if (path.isEmpty()) return QString();
    if (mode == ReadMode::UserFile) return path;
    if (HasParentStep(path)) {
        SkinLog().notice("CRichEditCtrlEx::ReadPicture refused a path with '..': %s", path.toUtf8().constData());
        return QString();
    }
    QStringList folders = GetPictureFolders();
    if (!firstFolder.isEmpty()) folders.prepend(firstFolder);
    if (folders.isEmpty()) return QString();
    // A bare name belongs to the first folder alone: with folders X and Y, "a.gif" means X/a.gif
    // even if only Y has such a file. A path with a slash is taken as it is and has to pass the
    // root test below.
    const QString full = path.contains(u'/') ? path : folders.front() + u'/' + path;
    // Every view names the same faces and pictures: a file found inside the folders once is
    // not looked up link by link again (a missing or refused one is).
    static auto* resolved = new QHash<QString, QString>;
    static auto* roots = new QHash<QString, QStringList>;
    // The folder list is part of the key, so editors with different folders do not share each
    // other's answers.
    const QString within = folders.join(u'\n');
    const QString key = within + u'\n' + full;
    if (auto it = resolved->constFind(key); it != resolved->cend()) return *it;
    const QString canonical = QFileInfo(full).canonicalFilePath();
    if (canonical.isEmpty()) return QString();  // missing
    auto rootsOf = roots->find(within);
    if (rootsOf == roots->end()) {
        QStringList list;
        for (const QString& folder : folders) {
            const QString root = QFileInfo(folder).canonicalFilePath();
            // The closing slash makes the prefix test stop at a folder name: the root "/a/big/"
            // does not take in "/a/bigger/x.gif". Folders that do not exist are left out.
            if (!root.isEmpty()) list << root + u'/';
        }
        // The map starts afresh at 64 folder lists. This must come before the insert, whose
        // iterator is used below.
        if (roots->size() >= 64) roots->clear();
        rootsOf = roots->insert(within, list);
    }
    for (const QString& root : std::as_const(*rootsOf)) {
        if (!canonical.startsWith(root)) continue;
        // A full map is emptied as a whole, which costs only new lookups.
        if (resolved->size() >= 1024) resolved->clear();
        resolved->insert(key, canonical);
        return canonical;
    }
    SkinLog().notice("CRichEditCtrlEx::ReadPicture refused a file outside the picture folders: %s",
                     path.toUtf8().constData());
    return QString();
}

bool CRichEditCtrlEx::ReadResolved(const QString& full, QByteArray& bytes, bool nofollow) const {
    // Opened without blocking, so that a FIFO or device cannot hang the reader.
    const int fd = ::open(QFile::encodeName(full).constData(),
                          O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (nofollow ? O_NOFOLLOW : 0));
    if (fd < 0) return false;
    struct stat st {};
    // The test is made on the open descriptor, so it holds for the very file that is read, even if
    // the name is given to another one meanwhile.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxPictureBytes;
    if (ok) {
        bytes.resize(qsizetype(st.st_size));
        qsizetype got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
            // An error and an early end both stop the loop; the length test below then refuses the
            // file.
            if (n <= 0) break;
            got += n;
        }
        bytes.resize(got);
        char extra;
        // A count below st_size means the file shrank or a read failed, and a further byte means
        // it grew. In both cases the bytes are dropped instead of being decoded half written.
        ok = got == st.st_size && ::read(fd, &extra, 1) == 0;  // grew meanwhile: refused
    }
    ::close(fd);
    if (!ok) {
        SkinLog().notice("CRichEditCtrlEx::ReadPicture refused %s (not a regular file of at most %d bytes)",
                         full.toUtf8().constData(), kMaxPictureBytes);
        bytes.clear();
    }
    return ok;
}

bool CRichEditCtrlEx::ReadPictureBytes(const QString& path, ReadMode mode, QByteArray& bytes,
                                       QString* resolved) const {
    const QString full = ResolvePicture(path, mode);
    // A Token path is canonical and so held no link when it was resolved. Opening with nofollow
    // refuses one that has taken the place of the file since, which matters because resolved paths
    // are cached.
    if (full.isEmpty() || !ReadResolved(full, bytes, mode == ReadMode::Token)) return false;
    if (resolved) *resolved = full;
    return true;
}

// A refused file and bytes that no reader can decode both give a null image, so callers need the
// one test.
QImage CRichEditCtrlEx::ReadPicture(const QString& path, ReadMode mode) const {
    QByteArray bytes;
    if (!ReadPictureBytes(path, mode, bytes, nullptr)) return QImage();
    return QImage::fromData(bytes);
}

// ---- objects -------------------------------------------------------------------------

QTextCharFormat CRichEditCtrlEx::TextFormat() const {
    // PlainFormat is not const because of its merge cache, but a null append format returns before
    // the cache is touched.
    return const_cast<CRichEditCtrlEx*>(this)->PlainFormat(WorkCursor(), nullptr, false);
}

void CRichEditCtrlEx::InsertStill(QTextCursor& cursor, const QImage& image, int value, const QString& token) {
    // The counter also numbers the animations, and each still picture gets a resource name of its
    // own, so replacing one does not change another.
    const QString name = QStringLiteral("qzimg:%1").arg(m_nextResource++);
    document()->addResource(QTextDocument::ImageResource, QUrl(name), ToBitmap(image));
    QTextImageFormat f;
    f.setName(name);
    f.setWidth(image.width());
    f.setHeight(image.height());
    f.setVerticalAlignment(QTextCharFormat::AlignBottom);
    // GetEditText and GetText know an object by this property: an image without it is written as
    // plain text.
    f.setProperty(kPropValue, value);
    f.setProperty(kPropAnimated, false);
    // A kept token is what GetEditText writes back, without saving the picture to a file first.
    if (!token.isEmpty()) f.setProperty(kPropToken, token);
    InsertObject(cursor, f);
}

// Puts in one object at the cursor. Only with the reader's own cursor and a message font set is
// the font merged in on the way; otherwise the format goes in as given. A caller that repeats a
// format can pass its last merge to have it reused.
void CRichEditCtrlEx::InsertObject(QTextCursor& cursor, const QTextImageFormat& format, ObjectMerge* last) {
    // At the reader's cursor of an append, the object takes the message font as it goes in.
    if (!m_pObjectFormat || &cursor != m_pInsertCursor) {
        cursor.insertImage(format);
        return;
    }
    // Tells ReadMarkup that this object needs no merge of its own afterwards.
    m_bObjectFormatted = true;
    // The same face in the same font reuses the merged format, which skips a merge for each object
    // in a long run of messages.
    if (last && !last->merged.isEmpty() && last->with == *m_pObjectFormat) {
        cursor.insertImage(last->merged);
        return;
    }
    QTextImageFormat merged = format;
    merged.merge(*m_pObjectFormat);
    if (last) *last = {*m_pObjectFormat, merged};
    cursor.insertImage(merged);
}

// Chooses the place for an insert. Inside ReadMarkup that is the reader's cursor, which the reader
// stores itself when done; outside, the work cursor is used and stored back, so the next insert
// follows this one.
void CRichEditCtrlEx::AtCaret(const std::function<void(QTextCursor&)>& insert) {
    if (m_pInsertCursor) {
        insert(*m_pInsertCursor);
        return;
    }
    QTextCursor c = WorkCursor();
    insert(c);
    SetWorkCursor(c);
}

void CRichEditCtrlEx::InsertBitmap(const QImage& bitmap, int id) {
    if (bitmap.isNull()) return;
    AtCaret([&](QTextCursor& c) { InsertStill(c, bitmap, id, QString()); });
    scrollToBottom();
}

// Searches from the start of the document and selects the first object with this value and
// animated flag. A null cursor means there is none.
QTextCursor CRichEditCtrlEx::FindObject(int value, bool animated) const {
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat cf = f.charFormat();
            if (!cf.isImageFormat() || !cf.hasProperty(kPropValue)) continue;
            if (cf.intProperty(kPropValue) != value || cf.boolProperty(kPropAnimated) != animated) continue;
            QTextCursor c(document());
            c.setPosition(f.position());
            // Neighbours with equal formats share one fragment, so two equal faces in a row have
            // length 2. Selecting one character takes the first of them only.
            c.setPosition(f.position() + 1, QTextCursor::KeepAnchor);
            return c;
        }
    }
    return QTextCursor();
}

void CRichEditCtrlEx::InsertImage(const QString& path, uint32_t id, bool replace, bool) {
    // The file is read before the document is touched, so an unreadable picture leaves the text
    // and its placeholders as they are.
    const QImage image = ReadPicture(path, ReadMode::Token);
    if (image.isNull()) return;
    const QString token = CMsgMarkup::PictureToken(path);
    if (replace) {
        // Every placeholder, found first: the new pictures may carry the same value.
        std::vector<int> places;
        for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat cf = it.fragment().charFormat();
                if (cf.isImageFormat() && cf.hasProperty(kPropValue) && cf.intProperty(kPropValue) == int(id) &&
                    !cf.boolProperty(kPropAnimated))
                    for (int i = 0; i < it.fragment().length(); ++i) places.push_back(it.fragment().position() + i);
            }
        // Going from the last place to the first keeps the places still to come where they were
        // found. One character goes out and one comes in, so the finished ones do not move either.
        for (auto p = places.rbegin(); p != places.rend(); ++p) {
            QTextCursor c(document());
            c.setPosition(*p);
            c.setPosition(*p + 1, QTextCursor::KeepAnchor);
            c.removeSelectedText();
            // The id only marked the placeholder. The new object carries the picture value and the
            // token of its path, so GetEditText can write it back.
            InsertStill(c, image, CMsgMarkup::kPictureValue, token);
        }
        return;
    }
    AtCaret([&](QTextCursor& c) {
        // An object with another id gets no token, and GetEditText then leaves a placeholder
        // character in its place.
        InsertStill(c, image, int(id), id == uint32_t(CMsgMarkup::kPictureValue) ? token : QString());
    });
}

bool CRichEditCtrlEx::InsertErrorPicture(const QString& token) {
    // Kept after the first good read; a failed read is tried again at the next call. UserFile mode
    // skips the folder test for this path.
    if (m_errorPicture.isNull()) m_errorPicture = ReadPicture(ErrorPicturePath(), ReadMode::UserFile);
    if (m_errorPicture.isNull()) return false;
    // The object keeps the token of the picture that failed, so writing the text back does not
    // lose it.
    AtCaret([&](QTextCursor& c) { InsertStill(c, m_errorPicture, CMsgMarkup::kPictureValue, token); });
    if (!m_pInsertCursor) scrollToBottom();
    return true;
}

// Finds the editor's movie for a path in three steps: its own map, the cache of the process, then
// the file. A null result means the file was refused or could not be decoded. The pointer belongs
// to m_movies.
CRichEditCtrlEx::Movie* CRichEditCtrlEx::MovieFor(const QString& resolved, bool nofollow) {
    // An editor that has the movie keeps it without looking at the file again; the stamp is
    // compared only on an editor's first use.
    if (auto it = m_movies.find(resolved); it != m_movies.end()) return it->get();
    std::shared_ptr<SharedMovie> shared;
    qint64 size = -1, modified = 0;
    if (!RegularFileStamp(resolved, nofollow, kMaxPictureBytes, size, modified)) {
        SkinLog().notice("CRichEditCtrlEx::ReadPicture refused %s (not a regular file of at most %d bytes)",
                         resolved.toUtf8().constData(), kMaxPictureBytes);
        return nullptr;
    }
    auto& cache = SharedMovies();
    if (auto it = cache.find(resolved); it != cache.end() && (*it)->fileSize == size && (*it)->modifiedNs == modified)
        shared = *it;
    if (!shared) {
        QByteArray bytes;
        if (!ReadResolved(resolved, bytes, nofollow)) return nullptr;
        shared = std::make_shared<SharedMovie>();
        shared->bytes = std::move(bytes);
        shared->buffer.setData(shared->bytes);
        shared->buffer.open(QIODevice::ReadOnly);
        // The reader of the file's suffix, else one found by the content (which loads them all).
        shared->movie.setFormat(QFileInfo(resolved).suffix().toLower().toLatin1());
        shared->movie.setDevice(&shared->buffer);
        if (!shared->movie.isValid()) {
            // The first reader may have moved the buffer on, and the search by content needs the
            // file's first bytes.
            shared->buffer.seek(0);
            shared->movie.setFormat(QByteArray());
            shared->movie.setDevice(&shared->buffer);
        }
        shared->movie.setCacheMode(QMovie::CacheAll);
        if (!shared->movie.isValid()) return nullptr;
        // An animation starts at its first frame, which starting reads; a still one is read.
        shared->animated = shared->movie.frameCount() != 1;
        if (shared->animated) shared->movie.start();
        else shared->movie.jumpToFrame(0);
        if (shared->movie.currentImage().isNull()) return nullptr;
        shared->size = shared->movie.currentImage().size();
        // Read again when the file changes: a stamp taken before the read may be older.
        shared->fileSize = shared->bytes.size() == size ? size : -1;
        shared->modifiedNs = modified;
        // Since entries in use stay, the cache can grow beyond 256 while that many different files
        // are being shown.
        if (cache.size() >= kSharedMovies) {
            // The ones no editor shows go first; the rest stay with their editors.
            for (auto it = cache.begin(); it != cache.end();) it = (*it)->users == 0 ? cache.erase(it) : std::next(it);
        }
        // This replaces an entry whose stamp no longer fits. Editors still showing the older
        // picture hold it through their own shared pointer.
        cache.insert(resolved, shared);
    }
    auto m = std::make_shared<Movie>();
    m->shared = shared;
    // Raised only after the last return that reports failure, so each increase has a Movie whose
    // destructor takes it back.
    ++shared->users;
    m->resource = QStringLiteral("qzgif:%1").arg(m_nextResource++);
    m->size = shared->size;
    // The present frame is stored at once: a still picture sends no later frame, and a running one
    // would stay blank until its next.
    document()->addResource(QTextDocument::ImageResource, QUrl(m->resource), shared->movie.currentImage());
    Movie* raw = m.get();
    m->frames = connect(&shared->movie, &QMovie::frameChanged, this, [this, raw](int) {
        // Storing under the same name replaces the former frame. Width and height are fixed in the
        // object's format, so a repaint is enough and the text need not be laid out again.
        document()->addResource(QTextDocument::ImageResource, QUrl(raw->resource), raw->shared->movie.currentImage());
        viewport()->update();
    });
    if (shared->animated && shared->movie.state() != QMovie::Running) shared->movie.start();  // or resumes
    m_movies.insert(resolved, m);
    return raw;
}

// Inserts an animation and returns 1, or puts the error picture in its place and returns 0. With
// replace set, the first animation with the same id is exchanged; if there is none, the new one
// goes in at the caret.
int CRichEditCtrlEx::InsertGifFrom(const QString& path, int id, bool replace, ReadMode mode) {
    // A path read once plays from its movie; only the first use checks and reads the file.
    Movie* movie = m_movieByPath.value(path);
    if (!movie) {
        const QString resolved = ResolvePicture(path, mode);
        if (!resolved.isEmpty()) movie = MovieFor(resolved, mode == ReadMode::Token);
        if (movie) m_movieByPath.insert(path, movie);
    }
    if (!movie) {
        // An id in the face range keeps the face token and any other id the token of the path, so
        // the original markup survives the failed read.
        InsertErrorPicture(id >= 0 && id < CMsgMarkup::kFaceCount ? CMsgMarkup::FaceToken(id) : CMsgMarkup::GifToken(path));
        return 0;
    }
    // The object itself holds only the id. GetEditText, GetSelImagePath and SaveAsPicture look up
    // the path here, so using an id again for another file changes the answer for older objects
    // too.
    CQZSkin::GetInstance()->m_mapImagePath[id] = path;
    if (movie->formatId != id || movie->format.isEmpty()) {
        QTextImageFormat f;
        f.setName(movie->resource);
        f.setWidth(movie->size.width());
        f.setHeight(movie->size.height());
        f.setVerticalAlignment(QTextCharFormat::AlignBottom);
        f.setProperty(kPropValue, id);
        f.setProperty(kPropAnimated, true);
        movie->format = f;
        movie->formatId = id;
        // The last merge contains the old id and has to go together with the format it was made
        // from.
        movie->merge = ObjectMerge();
    }
    const QTextImageFormat& f = movie->format;
    if (replace) {
        QTextCursor old = FindObject(id, true);
        if (!old.isNull()) {
            old.removeSelectedText();
            old.insertImage(f);
            if (!m_pInsertCursor) setTextCursor(old);
            return 1;
        }
    }
    AtCaret([&](QTextCursor& c) { InsertObject(c, f, &movie->merge); });
    return 1;
}

int CRichEditCtrlEx::InsertGifImage(const QString& path, int id, bool replace) {
    return InsertGifFrom(path, id, replace, ReadMode::Token);
}

QImage CRichEditCtrlEx::GetImage(QZ_Base::CImageList& list, int index) const {
    const QZ_Base::CImageList::Image* image = list.GetImage(index);
    if (!image || image->width <= 0 || image->height <= 0) return QImage();
    // This image only borrows the list's pixels. Drawing it into out gives the caller a picture
    // with memory of its own, and transparent parts take the editor's background colour.
    QImage picture(reinterpret_cast<const uchar*>(image->pixels.data()), image->width, image->height,
                   QImage::Format_ARGB32);
    QImage out(image->width, image->height, QImage::Format_ARGB32);
    out.fill(palette().color(QPalette::Base));
    QPainter p(&out);
    p.drawImage(0, 0, picture);
    return out;
}

void CRichEditCtrlEx::InsertEmotion(int index) {
    if (!m_pImageList) return;
    const QImage image = GetImage(*m_pImageList, index);
    if (!image.isNull()) InsertBitmap(image, index);
}

// Answers only for a selection of exactly one character that is an image. On false the output
// values are left as they were.
bool CRichEditCtrlEx::GetSelObject(int& value, bool& animated, QImage* image) const {
    int start = 0, end = 0;
    GetSel(start, end);
    if (end - start != 1) return false;
    QTextCursor c(document());
    // QTextCursor::charFormat describes the character before the position, so standing at the end
    // reads the selected one.
    c.setPosition(end);
    const QTextCharFormat cf = c.charFormat();
    if (!cf.isImageFormat()) return false;
    value = cf.intProperty(kPropValue);
    animated = cf.boolProperty(kPropAnimated);
    if (image) {
        const QVariant v = document()->resource(QTextDocument::ImageResource, QUrl(cf.toImageFormat().name()));
        *image = v.value<QImage>();
        // A document resource can also be held as a pixmap, which does not convert as an image.
        if (image->isNull()) *image = v.value<QPixmap>().toImage();
    }
    return true;
}

// Stops at the first usable object and answers in one of two ways: an animation sets path and
// returns a null image, a still picture returns its image and leaves path alone. If neither is
// found, both stay empty-handed.
QImage CRichEditCtrlEx::GetSelImagePath(QString& path) {
    int start = 0, end = 0;
    GetSel(start, end);
    for (QTextBlock b = document()->findBlock(start); b.isValid() && b.position() <= end; b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat cf = f.charFormat();
            if (!cf.isImageFormat() || !cf.hasProperty(kPropValue)) continue;
            for (int p = f.position(); p < f.position() + f.length(); ++p) {
                if (p < start || p > end) continue;
                const int value = cf.intProperty(kPropValue);
                if (cf.boolProperty(kPropAnimated)) {
                    // Face files follow from the number and the application path; other animations
                    // are found by the id that InsertGifFrom recorded.
                    path = value >= 0 && value < CMsgMarkup::kFaceCount ? CMsgMarkup::FaceFilePath(AppPath(), value)
                                                                        : CQZSkin::GetInstance()->m_mapImagePath.value(value);
                    return QImage();
                }
                if (value == CMsgMarkup::kPictureValue) {
                    const QVariant v = document()->resource(QTextDocument::ImageResource,
                                                            QUrl(cf.toImageFormat().name()));
                    const QImage image = v.value<QImage>();
                    if (!image.isNull()) return image;
                }
            }
        }
    }
    return QImage();
}

// An animation gives the path it was inserted from, and nothing is written. A still picture is
// written to a new file in the temporary folder, which stays there for the caller. An empty string
// means there is no single picture or the write failed.
QString CRichEditCtrlEx::SaveAsPicture() {
    int start = 0, end = 0;
    GetSel(start, end);
    if (end - start != 1) return QString();
    QTextCursor c(document());
    c.setPosition(end);
    const QTextCharFormat cf = c.charFormat();
    if (!cf.isImageFormat() || !cf.hasProperty(kPropValue)) return QString();
    const int value = cf.intProperty(kPropValue);
    if (cf.boolProperty(kPropAnimated)) return CQZSkin::GetInstance()->m_mapImagePath.value(value);
    if (value != CMsgMarkup::kPictureValue) return QString();
    const QImage image =
        document()->resource(QTextDocument::ImageResource, QUrl(cf.toImageFormat().name())).value<QImage>();
    const QString path = QString::fromStdU16String(QZ_Base::GetTempDirectoryPath()) + u'/' + NewGuidName(".bmp");
    return HBITMAPToBmp(image, path) ? path : QString();
}

// ---- writer --------------------------------------------------------------------------

QString CRichEditCtrlEx::SavePictureToken(int position, const QTextImageFormat& format, bool remember) {
    const QImage image = document()->resource(QTextDocument::ImageResource, QUrl(format.name())).value<QImage>();
    if (image.isNull()) return QString();
    const QString path = Resolve(QStringLiteral("Account/temp")) + u'/' + NewGuidName(".jpg");
    QDir().mkpath(QFileInfo(path).path());
    // JPEG has no alpha channel, so the picture is brought to an opaque format before it is saved.
    const bool saved = image.convertToFormat(QImage::Format_RGB32).save(path, "JPG", 90);
    if (!saved) SkinLog().error("CRichEditCtrlEx::GetEditText could not save %s", path.toUtf8().constData());
    const QString token = CMsgMarkup::PictureToken(path);
    if (saved && remember) {
        // The object keeps its file: later writes give the same token and save nothing.
        QTextCursor c(document());
        c.setPosition(position);
        c.setPosition(position + 1, QTextCursor::KeepAnchor);
        QTextImageFormat f = format;
        f.setProperty(kPropToken, token);
        // The flag may already be set by a caller, so the old value is put back and not simply
        // false. While it is set, this format change does not ask for a link scan.
        const bool scanning = m_bScanning;
        m_bScanning = true;
        c.setCharFormat(f);
        m_bScanning = scanning;
    }
    return token;
}

// Writes the selection as markup and returns the number of objects counted. In the plain form the
// objects are counted but their tokens are left out, which BuildCopyData uses to see whether there
// is text beside them. Without selection set, text is not touched.
int CRichEditCtrlEx::GetEditText(QString& text, bool selection, bool plain) {
    if (!selection) return 0;
    int start = 0, end = 0;
    GetSel(start, end);
    QString out;
    int count = 0;
    for (QTextBlock b = document()->findBlock(start); b.isValid() && b.position() < end; b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const int fs = f.position(), fe = fs + f.length();
            // Cuts the fragment to the selection: a fragment at 10 to 20 with a selection of 15 to
            // 30 gives s = 15 and e = 20, so five characters from offset 5.
            const int s = std::max(fs, start), e = std::min(fe, end);
            if (s >= e) continue;
            const QTextCharFormat cf = f.charFormat();
            if (!cf.isImageFormat() || !cf.hasProperty(kPropValue)) {
                out += f.text().mid(s - fs, e - s);
                continue;
            }
            const int value = cf.intProperty(kPropValue);
            const QString kept = cf.stringProperty(kPropToken);
            for (int p = s; p < e; ++p) {
                QString token;
                // A token kept on the object comes first, so a picture read from a path or already
                // saved gives the same token each time.
                if (!kept.isEmpty()) {
                    token = kept;
                } else if (cf.boolProperty(kPropAnimated)) {
                    token = value >= 0 && value < CMsgMarkup::kFaceCount
                                ? CMsgMarkup::FaceToken(value)
                                : CMsgMarkup::GifToken(CQZSkin::GetInstance()->m_mapImagePath.value(value));
                } else if (value == CMsgMarkup::kPictureValue) {
                    const QImage image = document()
                                             ->resource(QTextDocument::ImageResource, QUrl(cf.toImageFormat().name()))
                                             .value<QImage>();
                    // The dash is never written. It only makes the token non-empty, so the picture
                    // is counted in the plain form without a file being saved.
                    if (!image.isNull()) token = plain ? QStringLiteral("-") : SavePictureToken(p, cf.toImageFormat(), true);
                }
                if (token.isEmpty()) {
                    out += QChar(kPlaceholder);  // not written back: the placeholder stays
                    continue;
                }
                if (!plain) out += token;
                ++count;
            }
        }
        // A block's length includes its separator: "abc" at position 0 has length 4 and its
        // separator at 3. The line break is written only if the selection covers that position.
        const int separator = b.position() + b.length() - 1;
        if (b.next().isValid() && separator >= start && separator < end) out += QStringLiteral("\r\n");
    }
    text = out;
    return count;
}

// ---- readers -------------------------------------------------------------------------

void CRichEditCtrlEx::ReadMarkup(const QString& text, CMsgMarkup::Form form, const std::list<QString>* picturePaths,
                                 const std::list<QString>* animationPaths, const std::list<int>* pictureIds,
                                 const std::list<int>* animationIds, bool fullPictureReader, bool fromMessage,
                                 QList<QImage>* bitmaps) {
    // An append in a message font: text takes it as it goes in, and so does each object.
    const QTextCharFormat* appendFormat = m_pAppendFormat;
    // Taken over and cleared at once, so neither an early return nor a nested read can apply this
    // font to a later text. The same holds for m_bFreshEnd.
    m_pAppendFormat = nullptr;
    QTextCursor cursor = WorkCursor();
    const bool fresh = m_bFreshEnd;
    m_bFreshEnd = false;
    const QTextCharFormat plainFormat = PlainFormat(cursor, appendFormat, fresh);
    // A remembered end format belongs to the previous read and must not be used after this one has
    // changed the text.
    m_bReadEndKnown = false;
    // Without a '/' the text holds no token: one insert.
    if (!text.contains(u'/')) {
        if (text.isEmpty()) return;
        if (m_pInsertCursor) {
            cursor.insertText(text, plainFormat);
        } else if (m_pAppendCursor) {
            m_pAppendCursor->insertText(text, plainFormat);  // the batch's cursor itself
            NoteReadEnd(*m_pAppendCursor, plainFormat);
        } else {
            cursor.insertText(text, plainFormat);
            SetWorkCursor(cursor);
        }
        return;
    }
    // The lists are used up from the front while the markers are met, so copies are taken and the
    // caller's lists stay whole.
    std::list<QString> pictures = picturePaths ? *picturePaths : std::list<QString>{};
    std::list<QString> animations = animationPaths ? *animationPaths : std::list<QString>{};
    std::list<int> pictureIdList = pictureIds ? *pictureIds : std::list<int>{};
    std::list<int> animationIdList = animationIds ? *animationIds : std::list<int>{};
    // The state of an outer read is kept here and put back after the loop, which lets a read run
    // inside another.
    const QTextCharFormat* outerObjectFormat = m_pObjectFormat;
    m_pObjectFormat = appendFormat;
    // One cursor and one edit block for the whole text: the layout runs once, at the end.
    cursor.beginEditBlock();
    QTextCursor* outer = m_pInsertCursor;
    // From here on AtCaret sends the inserts of the helper methods to this cursor.
    m_pInsertCursor = &cursor;
    bool endsInText = false;  // the last piece is text in the plain format
    for (const CMsgMarkup::Token& t : CMsgMarkup::Tokenize(text, form)) {
        if (t.kind == CMsgMarkup::Kind::Text) {
            cursor.insertText(t.text, plainFormat);
            endsInText = true;
            continue;
        }
        endsInText = false;
        // Length and position before the insert show afterwards how much was added and whether it
        // went in at this cursor.
        const int before = cursor.position(), length = GetTextLength();
        m_bObjectFormatted = false;
        switch (t.kind) {
        case CMsgMarkup::Kind::Text:
            break;
        case CMsgMarkup::Kind::Face:
            InsertGifImage(FacePath(t.face), t.face, false);
            break;
        case CMsgMarkup::Kind::Gif:
            // A marker carries no path and takes the next one from the list. Once the list is used
            // up, further markers insert nothing.
            if (!t.marker) {
                InsertGifImage(t.path, CreateImageID(), false);
            } else if (!animations.empty()) {
                const QString path = animations.front();
                animations.pop_front();
                int id = CreateImageID();
                // The id list may be shorter than the path list; the remaining animations get
                // fresh ids.
                if (!animationIdList.empty()) {
                    id = animationIdList.front();
                    animationIdList.pop_front();
                }
                InsertGifImage(path, id, false);
            }
            break;
        case CMsgMarkup::Kind::Picture:
            if (!t.marker) {
                // Without the full reader a picture path written in the text itself is passed
                // over: its token disappears and no file is opened.
                if (fullPictureReader) InsertImage(t.path, CMsgMarkup::kPictureValue, false, fromMessage);
            } else if (bitmaps) {
                if (!bitmaps->isEmpty()) {
                    // A null bitmap is taken from the list as well and skips its marker, so the
                    // following bitmaps still meet their own markers. The caller's list keeps what
                    // was not used.
                    const QImage bitmap = bitmaps->takeFirst();
                    if (!bitmap.isNull()) InsertStill(cursor, bitmap, CMsgMarkup::kPictureValue, QString());
                }
            } else if (!pictures.empty()) {
                const QString path = pictures.front();
                pictures.pop_front();
                int id = CMsgMarkup::kPictureValue;
                if (!pictureIdList.empty()) {
                    id = pictureIdList.front();
                    pictureIdList.pop_front();
                }
                InsertImage(path, uint32_t(id), false, true);
            }
            break;
        }
        if (!appendFormat) continue;
        const int added = GetTextLength() - length;
        if (added <= 0) continue;
        if (cursor.position() - before != added) {
            m_bAppendFormatted = false;  // put elsewhere: the caller merges over the whole range
            continue;
        }
        if (m_bObjectFormatted) continue;  // formatted as it went in
        QTextCursor object(document());
        object.setPosition(before);
        object.setPosition(cursor.position(), QTextCursor::KeepAnchor);
        const bool scanning = m_bScanning;
        m_bScanning = true;
        object.mergeCharFormat(*appendFormat);
        m_bScanning = scanning;
    }
    m_pInsertCursor = outer;
    m_pObjectFormat = outerObjectFormat;
    cursor.endEditBlock();
    // Only the outermost read moves the work cursor.
    if (!outer) SetWorkCursor(cursor);
    // AppendTextAndBreak can then derive the format of its break from this one. A text ending in a
    // picture is not recorded and takes the longer way.
    if (!outer && endsInText && m_pAppendCursor) NoteReadEnd(*m_pAppendCursor, plainFormat);
}

void CRichEditCtrlEx::NoteReadEnd(const QTextCursor& cursor, const QTextCharFormat& format) {
    // The format is worth keeping only if the cursor really stands at the end of the document,
    // since the next append goes there.
    if (cursor.hasSelection() || cursor.position() != GetTextLength()) return;
    m_readEndFormat = format;
    m_bReadEndKnown = true;
}

namespace {
// The format without the object properties text must not take from a picture before it.
void ClearObjectProperties(QTextCharFormat& f) {
    for (int p : {int(QTextFormat::ObjectType), int(QTextFormat::ImageName), int(QTextFormat::ImageWidth),
                  int(QTextFormat::ImageHeight), CRichEditCtrlEx::kPropValue, CRichEditCtrlEx::kPropToken,
                  CRichEditCtrlEx::kPropAnimated})
        if (f.hasProperty(p)) f.clearProperty(p);
}
}  // namespace

int CRichEditCtrlEx::EndFormatIndex() const {
    // What a cursor at the end without a format of its own reads: the character before it.
    const QTextBlock last = document()->lastBlock();
    // A length of 1 is the separator alone, so an empty block has no character to read and its own
    // format counts.
    if (last.length() <= 1) return last.charFormatIndex();
    int index = last.charFormatIndex();
    for (auto it = last.begin(); !it.atEnd(); ++it) index = it.fragment().charFormatIndex();
    return index;
}

const QString& CRichEditCtrlEx::FacePath(int face) {
    const QString app = AppPath();
    if (app != m_facePathsFor) {
        m_facePathsFor = app;
        for (QString& p : m_facePaths) p.clear();
    }
    static const QString none;
    // The empty path is turned down by ResolvePicture, so a face number out of range ends in the
    // error picture.
    if (face < 0 || face >= CMsgMarkup::kFaceCount) return none;
    // The paths are built on first use and emptied when the application path changes. The returned
    // reference is to the slot itself, so its text changes with it.
    QString& path = m_facePaths[size_t(face)];
    if (path.isEmpty()) path = CMsgMarkup::FaceFilePath(app, face);
    return path;
}

// Gives the format for plain text at the cursor. Without an append format this is the cursor's
// format less the picture properties. With one, the font is merged over that, and at a fresh end
// of the document the result is looked up in a small cache first.
QTextCharFormat CRichEditCtrlEx::PlainFormat(const QTextCursor& cursor, const QTextCharFormat* appendFormat,
                                             bool freshAtEnd) {
    if (!appendFormat) {
        QTextCharFormat base = cursor.charFormat();
        ClearObjectProperties(base);
        return base;
    }
    // Lines take turns with a few fonts (title, body, break): their merges are kept, found by
    // the document's index of the format before the end while that index holds the same one.
    const int index = freshAtEnd ? EndFormatIndex() : -1;
    QTextFormat stored;
    if (index >= 0) {
        const QList<QTextFormat> formats = document()->allFormats();
        if (index < formats.size()) stored = formats.at(index);
        for (MergedFormat& m : m_merged) {
            // All three must agree, because an index can come to stand for another format in the
            // document.
            if (m.index != index || m.with != *appendFormat || m.stored != stored) continue;
            m.stored = stored;  // the same one again: compared by identity next time
            return m.merged;
        }
    }
    QTextCharFormat base = cursor.charFormat();
    // Without this, text typed or appended after a face would take over the properties that make
    // the face an image.
    ClearObjectProperties(base);
    // The slots are reused in turn, so the oldest merge gives way to the new one.
    MergedFormat& m = m_merged[m_nextMerged++ % m_merged.size()];
    // Lookups happen only for an index of 0 or more, so a slot with -1 is never found. This is the
    // case for a cursor that is not at a fresh end.
    m.index = stored.isValid() ? index : -1;
    m.stored = stored;
    m.with = *appendFormat;
    m.merged = base;
    m.merged.merge(*appendFormat);
    m.merged = Interned(m.merged);
    return m.merged;
}

QTextCharFormat CRichEditCtrlEx::Interned(const QTextCharFormat& format) const {
    // The document finds a format it holds by comparing property after property unless the
    // properties are its own: handing it back its own copy makes every later insert cheap.
    const QList<QTextFormat> formats = document()->allFormats();
    for (const QTextFormat& stored : formats)
        if (stored.isCharFormat() && stored == format) return stored.toCharFormat();
    return format;
}

void CRichEditCtrlEx::InsertText(const QString& text, bool fromMessage) {
    QTextCursor c = WorkCursor();
    // The new text takes the place of the selection. The changed cursor must be stored, as
    // ReadMarkup fetches the work cursor again.
    c.removeSelectedText();
    SetWorkCursor(c);
    ReadMarkup(text, CMsgMarkup::Form(), nullptr, nullptr, nullptr, nullptr, true, fromMessage);
}

void CRichEditCtrlEx::InsertImageText(const QString& text, const std::list<QString>* picturePaths,
                                      const std::list<QString>* animationPaths, const std::list<int>* pictureIds,
                                      const std::list<int>* animationIds) {
    CMsgMarkup::Form form;
    form.pictureMarker = true;
    form.gifMarker = true;
    // Pictures come only from the lists here: false for the full reader leaves picture paths in
    // the text unread.
    ReadMarkup(text, form, picturePaths, animationPaths, pictureIds, animationIds, false, true);
}

void CRichEditCtrlEx::ReadBitmapText(const QString& text, QList<QImage>& bitmaps) {
    CMsgMarkup::Form form;
    form.pictureMarker = true;
    // Only picture markers are taken from the list; the bitmaps that were put in have left it on
    // return.
    ReadMarkup(text, form, nullptr, nullptr, nullptr, nullptr, false, true, &bitmaps);
}

QImage CRichEditCtrlEx::ReadPictureIn(const QString& path, const QString& folder) const {
    QByteArray bytes;
    // The folder goes in front of the others, so a bare file name is looked for in it and nowhere
    // else.
    const QString full = ResolvePicture(path, ReadMode::Token, folder);
    if (full.isEmpty() || !ReadResolved(full, bytes, true)) return QImage();
    return QImage::fromData(bytes);
}

// ---- formatted text ------------------------------------------------------------------

QTextCharFormat CRichEditCtrlEx::MessageFormat(const QString& face, int size, int color, int flags) {
    // Without a size or a face the message takes the document's default font, and color and flags
    // are not used. The format is made again only when that font changes.
    if (size == 0 || face.isEmpty()) {
        const QFont font = document()->defaultFont();
        if (m_defaultFormat.isEmpty() || font != m_defaultFormatFont) {
            m_defaultFormatFont = font;
            m_defaultFormat = QTextCharFormat();
            m_defaultFormat.setFont(font);
        }
        return m_defaultFormat;
    }
    // Lines take turns with a few fonts: each is made once.
    for (const MessageFont& m : m_messageFonts)
        if (!m.format.isEmpty() && m.size == size && m.color == color && m.flags == flags && m.face == face)
            return m.format;
    MessageFont& m = m_messageFonts[m_nextMessageFont++ % m_messageFonts.size()];
    m.face = face;
    m.size = size;
    m.color = color;
    m.flags = flags;
    CHARFORMATEX f;
    f.face = face.left(32);
    // A twip is a twentieth of a point, so size 9 becomes 180. GetMsgFormat does the reverse.
    f.heightTwips = size * 20;
    f.color = COLORREF(color);
    f.effects = DWORD(flags);
    m.format = MakeCharFormat(f);
    return m.format;
}

void CRichEditCtrlEx::ApplyFormat(int start, int end, const QString& face, int size, int color, int flags) {
    // The merge may change the last characters, so the format noted by the reader no longer holds.
    m_bReadEndKnown = false;
    QTextCursor c(document());
    c.setPosition(start);
    c.setPosition(end, QTextCursor::KeepAnchor);
    const bool scanning = m_bScanning;
    m_bScanning = true;
    c.mergeCharFormat(MessageFormat(face, size, color, flags));
    m_bScanning = scanning;
    // The scanning flag kept the change from being noticed by the document's signal, so the scan
    // has to be asked for here.
    if (m_bAutoUrl) ScheduleLinkScan(start, end);
}

void CRichEditCtrlEx::AppendImageText(const QString& text, const std::list<QString>* picturePaths,
                                      const std::list<QString>* animationPaths, const std::list<int>* pictureIds,
                                      const std::list<int>* animationIds, const QString& face, int size, int color,
                                      int flags) {
    // An append always goes to the end, wherever the caret was. The position kept below marks
    // where the new text starts.
    MoveToEnd();
    const int start = WorkCursor().position();
    // The reader writes the text in the message font at once, which is what merging the font
    // over the appended range afterwards gives, without going over it a second time.
    const QTextCharFormat format = MessageFormat(face, size, color, flags);
    const QTextCharFormat* outer = m_pAppendFormat;
    // Points to a local variable. ReadMarkup takes the pointer over and clears it at its start,
    // and the outer value is put back after the call.
    m_pAppendFormat = &format;
    // Starts as true and is cleared by ReadMarkup when an object lands away from its cursor. Then
    // the font is merged over the whole appended range below.
    m_bAppendFormatted = true;
    m_bFreshEnd = true;  // the reader's cursor is the one MoveToEnd made
    InsertImageText(text, picturePaths, animationPaths, pictureIds, animationIds);
    m_bFreshEnd = false;
    m_pAppendFormat = outer;
    const int length = GetTextLength();
    if (!m_bAppendFormatted) {
        ApplyFormat(start, length, face, size, color, flags);
    } else if (m_bAutoUrl) {
        ScheduleLinkScan(start, length);
    }
    // A batch's cursor that the text left at the end stays there; the format is reset anyway.
    if (!m_pAppendCursor || m_pAppendCursor->hasSelection() || m_pAppendCursor->position() != length) MoveToEnd();
    ResetCaretFormat();
}

void CRichEditCtrlEx::AppendText(const QString& text, const QString& face, int size, int color, int flags) {
    AppendImageText(text, nullptr, nullptr, nullptr, nullptr, face, size, color, flags);
}

void CRichEditCtrlEx::AppendBreak() {
    // The short way needs a batch's cursor and no read in progress; otherwise the break is
    // appended like any other text.
    if (!m_pAppendCursor || m_pInsertCursor) {
        AppendText(QStringLiteral("\n"), QString(), 0, 0, 0);
        return;
    }
    // What AppendText does with a line break in a batch, without reading it as markup: the
    // batch's cursor stands at the end before and after.
    MoveToEnd();
    const QTextCharFormat format = MessageFormat(QString(), 0, 0, 0);
    const int start = m_pAppendCursor->position();
    m_pAppendCursor->insertText(QStringLiteral("\n"), PlainFormat(*m_pAppendCursor, &format, true));
    if (m_bAutoUrl) ScheduleLinkScan(start, start + 1);
    ResetCaretFormat();
}

void CRichEditCtrlEx::AppendTextAndBreak(const QString& text, const std::list<QString>* picturePaths,
                                         const std::list<QString>* animationPaths, const std::list<int>* pictureIds,
                                         const std::list<int>* animationIds, const QString& face, int size, int color,
                                         int flags) {
    AppendImageText(text, picturePaths, animationPaths, pictureIds, animationIds, face, size, color, flags);
    // Read and cleared in one step, so the noted format serves this break alone. It is false if
    // the text was empty or ended in a picture.
    const bool known = std::exchange(m_bReadEndKnown, false);
    if (!known || !m_pAppendCursor || m_pInsertCursor) {
        AppendBreak();
        return;
    }
    // The text just read ends the document in its plain format: the break's format follows from
    // it without looking the end up.
    MoveToEnd();
    const QTextCharFormat format = MessageFormat(QString(), 0, 0, 0);
    const QTextCharFormat* merged = nullptr;
    for (const BreakFormat& b : m_breakFormats)
        if (b.after == m_readEndFormat && b.with == format) merged = &b.merged;
    if (!merged) {
        BreakFormat& b = m_breakFormats[m_nextBreakFormat++ % m_breakFormats.size()];
        b.after = m_readEndFormat;
        b.with = format;
        // The same steps as in PlainFormat: picture properties off, message font over the rest,
        // then the document's own copy. Both ways therefore give the break an equal format.
        QTextCharFormat base = m_readEndFormat;
        ClearObjectProperties(base);
        base.merge(format);
        b.merged = Interned(base);
        merged = &b.merged;
    }
    const int start = m_pAppendCursor->position();
    m_pAppendCursor->insertText(QStringLiteral("\n"), *merged);
    if (m_bAutoUrl) ScheduleLinkScan(start, start + 1);
    ResetCaretFormat();
}

void CRichEditCtrlEx::InsertText(const QString& text, const QString& face, int size, int color, int flags) {
    // The text replaces the selection and so begins at its start, which may lie before the caret.
    const int start = WorkCursor().selectionStart();
    InsertText(text, true);
    // Without a size or a face the inserted text keeps the format it found at the cursor.
    if (size != 0 && !face.isEmpty()) ApplyFormat(start, WorkCursor().position(), face, size, color, flags);
    MoveToEnd();
}

void CRichEditCtrlEx::AppendMsg(const QString& text, const QString& face, int size, int color, int flags) {
    MoveToEnd();
    InsertText(text, face, size, color, flags);
    MoveToEnd();
    QTextCursor c = WorkCursor();
    // TextFormat leaves out picture properties, so a message that ends in a face does not make its
    // line break part of an image.
    c.insertText(QStringLiteral("\r\n"), TextFormat());
    SetWorkCursor(c);
    scrollToBottom();
}

void CRichEditCtrlEx::GetMsgFormat(QString& face, int& size, int& color, int& flags) const {
    const CHARFORMATEX f = GetDefaultCharFormat();
    face = f.face;
    // Back from twips to points, with a little rounding up: 180 gives 185 / 20 = 9, and 195 gives
    // 200 / 20 = 10.
    size = (f.heightTwips + 5) / 20;
    color = int(f.color);
    flags = int(f.effects & (CFE_BOLD | CFE_ITALIC | CFE_UNDERLINE | CFE_STRIKEOUT));
}

QString CRichEditCtrlEx::GetText() const {
    QString out;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat cf = f.charFormat();
            const int value = cf.intProperty(kPropValue);
            if (cf.isImageFormat() && cf.hasProperty(kPropValue) && value >= 0 && value < CMsgMarkup::kFaceCount) {
                // Equal faces in a row form one fragment, so its length says how often the token
                // is due: three equal faces give three tokens. Objects outside the face range stay
                // placeholder characters.
                for (int i = 0; i < f.length(); ++i) out += CMsgMarkup::FaceToken(value);
            } else {
                out += f.text();
            }
        }
        if (b.next().isValid()) out += QStringLiteral("\r\n");
    }
    return out;
}

// Deletes nothing: it copies the selection or the whole text to the caller and returns 0.
int CRichEditCtrlEx::DelEditText(QString& text, bool selection) const {
    if (selection) {
        int start = 0, end = 0;
        GetSel(start, end);
        text = GetTextRange(start, end);
    } else {
        text = GetTextRange(0, GetTextLength());
    }
    return 0;
}

// ---- clipboard -----------------------------------------------------------------------

QMimeData* CRichEditCtrlEx::BuildCopyData() const {
    // Writing the markup may save a picture and keep its token on the object, so the editor has to
    // be changeable here.
    auto* self = const_cast<CRichEditCtrlEx*>(this);
    QString markup, plain;
    const int n = self->GetEditText(markup, true, false);
    if (n == 0) return nullptr;
    self->GetEditText(plain, true, true);
    auto* data = new QMimeData;
    // A face beside "hi" gives n = 1 and plain "hi", so markup and text are offered. A single
    // picture gives n = 1 and no text, and goes on below as an image.
    if (n > 1 || !plain.isEmpty()) {
        data->setData(QString::fromLatin1(kClipboardFormat), markup.toUtf8());
        data->setText(plain);
        return data;
    }
    QString path;
    QImage image = self->GetSelImagePath(path);
    if (image.isNull() && !path.isEmpty()) {
        image = ReadPicture(path, ReadMode::Token);
        // PasteFrom prefers the file to the image, so a copied animation is inserted as one and
        // not as a single still frame.
        if (!image.isNull()) data->setUrls({QUrl::fromLocalFile(path)});
    }
    if (image.isNull()) {
        delete data;
        return nullptr;
    }
    data->setImageData(image);
    return data;
}

QMimeData* CRichEditCtrlEx::createMimeDataFromSelection() const {
    if (QMimeData* data = BuildCopyData()) return data;
    return CRichEditCtrlExBase::createMimeDataFromSelection();
}

// Dropped data: a file list is the owner's business (its drop target); the rest is pasted.
bool CRichEditCtrlEx::canInsertFromMimeData(const QMimeData* source) const {
    if (!source || source->hasUrls()) return false;
    if (source->hasFormat(QString::fromLatin1(kClipboardFormat)) || source->hasImage()) return true;
    return CRichEditCtrlExBase::canInsertFromMimeData(source);
}

void CRichEditCtrlEx::insertFromMimeData(const QMimeData* source) {
    SettleCaretFormat();
    // Drops are held to this test, which refuses data with file names. Paste calls PasteFrom
    // directly and so does accept file names that come with an image.
    if (canInsertFromMimeData(source)) PasteFrom(source);
}

void CRichEditCtrlEx::PasteFrom(const QMimeData* source) {
    if (!source) return;
    // The editor's own format has to be tried first: BuildCopyData puts plain text beside it, and
    // that has lost the pictures.
    if (source->hasFormat(QString::fromLatin1(kClipboardFormat))) {
        // The bytes may end in NUL characters, which are cut off so that they do not become part
        // of the text.
        QByteArray bytes = source->data(QString::fromLatin1(kClipboardFormat));
        while (bytes.endsWith('\0')) bytes.chop(1);
        InsertText(QString::fromUtf8(bytes), false);
        return;
    }
    if (source->hasImage()) {
        if (source->hasUrls()) {
            // With file names present the files are inserted and the image data is left aside.
            // Names that are not local are passed over.
            for (const QUrl& url : source->urls()) {
                if (!url.isLocalFile()) continue;
                const QString file = url.toLocalFile();
                if (file.right(4).toLower() == QLatin1String(".gif")) {
                    InsertGifFrom(file, CreateImageID(), false, ReadMode::UserFile);
                } else {
                    const QImage image = ReadPicture(file, ReadMode::UserFile);
                    if (!image.isNull()) InsertBitmap(image, CMsgMarkup::kPictureValue);
                }
            }
            return;
        }
        const QImage image = qvariant_cast<QImage>(source->imageData());
        // Counts three bytes for each pixel. The sum is done in 64 bits, since 40000 x 40000 x 3
        // is 4800000000 and would overflow an int.
        if (qint64(image.width()) * image.height() * 3 > kMaxPictureBytes) {
            SkinLog().notice("CRichEditCtrlEx::Paste refused a picture of %d x %d", image.width(), image.height());
            return;
        }
        InsertBitmap(image, CMsgMarkup::kPictureValue);
        return;
    }
    if (source->hasUrls()) return;  // file names without a picture are refused
    CRichEditCtrlExBase::insertFromMimeData(source);
}

void CRichEditCtrlEx::Copy() { copy(); }

void CRichEditCtrlEx::Cut() {
    // A read-only text cannot lose its selection, so cutting only copies it.
    if (isReadOnly()) {
        Copy();
        return;
    }
    cut();
}

void CRichEditCtrlEx::Paste() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || isReadOnly()) return;
    PasteFrom(data);
}

void CRichEditCtrlEx::keyPressEvent(QKeyEvent* e) {
    SettleCaretFormat();
    // Only the Ctrl bit is asked for, so Ctrl+Shift+V pastes as well. These keys return here and
    // do not reach the base class, which would handle them a second time.
    if (e->modifiers() & Qt::ControlModifier) {
        switch (e->key()) {
        case Qt::Key_C: Copy(); return;
        case Qt::Key_X: Cut(); return;
        case Qt::Key_V: Paste(); return;
        default: break;
        }
    }
    CRichEditCtrlExBase::keyPressEvent(e);
}

// Sorts the selected characters into objects and text and returns the kinds as flags. Two faces
// and one letter give SEL_TEXT, SEL_OBJECT and SEL_MULTIOBJECT; an empty selection gives
// SEL_EMPTY.
int CRichEditCtrlEx::GetSelectionType() const {
    const QTextCursor c = textCursor();
    int objects = 0, chars = 0;
    for (int p = c.selectionStart(); p < c.selectionEnd(); ++p) {
        QTextCursor at(document());
        // One further than p, because the cursor reads the format of the character before it.
        at.setPosition(p + 1);
        if (at.charFormat().isImageFormat() && document()->characterAt(p) == QChar(kPlaceholder)) ++objects;
        else ++chars;
    }
    int type = SEL_EMPTY;
    if (chars > 0) type |= SEL_TEXT;
    if (chars > 1) type |= SEL_MULTICHAR;
    if (objects > 0) type |= SEL_OBJECT;
    if (objects > 1) type |= SEL_MULTIOBJECT;
    return type;
}

void CRichEditCtrlEx::contextMenuEvent(QContextMenuEvent* e) {
    e->accept();  // no menu of its own
    if (m_contextWnd) qzui::PostMessageTo(m_contextWnd, WM_RICHEDIT_CONTEXTMENU, 0, intptr_t(GetSelectionType() & 0xFFFF));
}

int CRichEditCtrlEx::FaceAt(QPoint point) const {
    const QTextCursor at = cursorForPosition(point);
    // The nearest text position can be on either side of the face under the mouse. Reading the
    // character before each of the two positions covers both cases.
    for (int p : {at.position(), at.position() + 1}) {
        if (p < 1 || p > GetTextLength()) continue;
        QTextCursor c(document());
        c.setPosition(p);
        const QTextCharFormat f = c.charFormat();
        if (!f.isImageFormat() || !f.boolProperty(kPropAnimated)) continue;
        const int value = f.intProperty(kPropValue);
        const QRect box = cursorRect(c);
        // The cursor's box stands at the right edge of the face, so the face reaches to the left
        // by its width, with one pixel to spare. For x = 100 and a width of 24, points from 75 to
        // 101 match.
        if (value >= 0 && value < CMsgMarkup::kFaceCount && point.x() >= box.x() - f.toImageFormat().width() - 1 &&
            point.x() <= box.x() + 1)
            return value;
    }
    return -1;
}

bool CRichEditCtrlEx::viewportEvent(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const int face = FaceAt(help->pos());
        if (face >= 0) {
            // FaceAt returns a face number in range or -1, so the table is not read beyond its
            // faces.
            QToolTip::showText(help->globalPos(),
                               CQZSkin::GetInstance()->GetLangTextInfo(QString::fromUtf16(emotionsLang[face])), viewport());
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return CRichEditCtrlExBase::viewportEvent(e);
}

void CRichEditCtrlEx::dragMoveEvent(QDragMoveEvent* e) {
    CRichEditCtrlExBase::dragMoveEvent(e);
    if (!e->isAccepted()) return;
    const Qt::KeyboardModifiers m = e->modifiers();
    // Ctrl with Shift asks for a link, Ctrl alone for a copy, anything else for a move. If the
    // source does not offer that action, the choice of the base class stands.
    Qt::DropAction action = Qt::MoveAction;
    if ((m & Qt::ControlModifier) && (m & Qt::ShiftModifier)) action = Qt::LinkAction;
    else if (m & Qt::ControlModifier) action = Qt::CopyAction;
    if (e->possibleActions() & action) {
        e->setDropAction(action);
        e->accept();
    }
}

// ---- automatic links -----------------------------------------------------------------

bool CRichEditCtrlEx::AutoURLDetect(int enable) {
    m_bAutoUrl = enable != 0;
    // Switching on waits for the event loop. Switching off scans at once on the next line, and the
    // timer then finds no range and does nothing.
    ScheduleLinkScan(0, GetTextLength());
    if (!m_bAutoUrl) DetectLinks();  // removes the marks
    return true;
}

void CRichEditCtrlEx::ScheduleLinkScan(int from, int to) {
    // A negative start means that no scan is pending. Later requests only widen the range, so 5 to
    // 10 and then 20 to 25 become 5 to 25 under one timer.
    const bool idle = m_scanFrom < 0;
    m_scanFrom = idle ? from : std::min(m_scanFrom, from);
    m_scanTo = idle ? to : std::max(m_scanTo, to);
    if (idle) QTimer::singleShot(0, this, [this] { DetectLinks(); });
}

// Brings the marks in the pending range up to date, block by block. It may be called at any time,
// as it returns at once when nothing is pending.
void CRichEditCtrlEx::DetectLinks() {
    if (m_scanFrom < 0) return;
    // The text may have become shorter since the range was noted, and a position beyond the end
    // would not be valid.
    const int from = std::clamp(m_scanFrom, 0, GetTextLength()), to = std::clamp(m_scanTo, 0, GetTextLength());
    m_scanFrom = m_scanTo = -1;
    static const QRegularExpression urls(
        QStringLiteral("(?:https?://|mailto:|www\\.)[^\\s<>\"\\x{FFFC}\\x{2028}\\x{2029}]+"),
        QRegularExpression::CaseInsensitiveOption);
    m_bScanning = true;
    // Whole blocks are scanned even for a small edit, since an address can begin before the
    // changed place or go on after it.
    const QTextBlock last = document()->findBlock(to);
    for (QTextBlock b = document()->findBlock(from); b.isValid(); b = b.next()) {
        // Old marks off, then the block's addresses marked again.
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            QTextCharFormat cf = f.charFormat();
            // Only links marked by an earlier scan are taken off; links set in other ways lack
            // this property and stay.
            if (!cf.boolProperty(kPropAutoLink)) continue;
            for (int p : {int(QTextFormat::IsAnchor), int(QTextFormat::AnchorHref), int(QTextFormat::TextUnderlineStyle),
                          kPropAutoLink})
                cf.clearProperty(p);
            QTextCursor c(document());
            c.setPosition(f.position());
            c.setPosition(f.position() + f.length(), QTextCursor::KeepAnchor);
            // The format is set and not merged, because a merge cannot take properties away.
            c.setCharFormat(cf);
        }
        if (m_bAutoUrl) {
            const QString text = b.text();
            for (auto m = urls.globalMatch(text); m.hasNext();) {
                const QRegularExpressionMatch match = m.next();
                QString url = match.captured(0);
                while (!url.isEmpty() && QStringLiteral(".,;:!?)'").contains(url.back())) url.chop(1);
                if (url.size() <= 7) continue;
                QTextCursor c(document());
                // One past the start, so that the format read is that of the first matched
                // character.
                c.setPosition(b.position() + int(match.capturedStart(0)) + 1);
                if (IsLinkHref(c.charFormat().anchorHref())) continue;  // inside a prompt's link
                c.setPosition(b.position() + int(match.capturedStart(0)));
                // The length is that of the shortened address, so punctuation cut from its end is
                // not underlined.
                c.setPosition(c.position() + int(url.size()), QTextCursor::KeepAnchor);
                QTextCharFormat f;
                f.setAnchor(true);
                f.setAnchorHref(url);
                f.setFontUnderline(true);
                f.setProperty(kPropAutoLink, true);
                // Merging adds the link marks and keeps the font and colour of the text.
                c.mergeCharFormat(f);
            }
        }
        if (b == last) break;
    }
    m_bScanning = false;
}

void CRichEditCtrlEx::mousePressEvent(QMouseEvent* e) {
    // A pending scan is done first, so the click meets marks that fit the present text.
    DetectLinks();
    if (e->button() == Qt::LeftButton && m_bAutoUrl) {
        const QTextCursor at = cursorForPosition(e->position().toPoint());
        QTextCursor probe(document());
        // The character after the click's position is probed; at the end of the text the position
        // stays within the document.
        probe.setPosition(std::min(at.position() + 1, GetTextLength()));
        const QString href = anchorAt(e->position().toPoint());
        // Only addresses marked by the scan are opened here. Other links are left to the base
        // class, which gets the event in any case.
        if (!href.isEmpty() && probe.charFormat().boolProperty(kPropAutoLink)) {
            m_strLinkText = href;
            qzui::PostTextTo(qzui::GetMainWindow(), qzui::WM_OPENURL, m_strLinkText);
        }
    }
    CRichEditCtrlExBase::mousePressEvent(e);
}

// ---- chat-input helpers --------------------------------------------------------------

int CRichEditCtrlEx::GetStringReturnCount(const QString& text, int n) {
    auto pairs = [&text](int length) {
        // The length is held to the text, so an n that is negative or too large does no harm.
        const QStringView head = QStringView(text).left(std::clamp(length, 0, int(text.size())));
        int count = 0;
        for (qsizetype i = head.indexOf(u"\r\n"); i >= 0; i = head.indexOf(u"\r\n", i + 2)) ++count;
        return count;
    };
    int k = 0;
    for (;;) {
        const int next = pairs(n + k);
        if (next == k) return k;
        k = next;
    }
}

void CRichEditCtrlEx::PrepareMetaFile(const QPaintDevice* dc, const METAFILEPICT* picture, int& cx, int& cy) {
    // For other mapping modes, and for xExt = 0 below, cx and cy keep the caller's values.
    if (!dc || !picture || (picture->mm != 7 && picture->mm != 8)) return;
    const int horzRes = dc->width(), vertRes = dc->height();
    // At least 1, because both are divisors and a device may report no physical size.
    const int horzSize = std::max(1, dc->widthMM()), vertSize = std::max(1, dc->heightMM());
    if (picture->xExt > 0) {
        // Whole-number steps from left to right: with 1920 pixels on 480 mm and xExt = 7500,
        // 57600000 / 480 / 300 is 400, and cx becomes 401.
        cx = horzRes * picture->xExt * 4 / horzSize / 300 + 1;
        cy = vertRes * picture->yExt * 4 / vertSize / 300 + 1;
    } else if (picture->xExt < 0) {
        cy = vertRes * picture->yExt * 4 / vertSize / 300 + 1;
        // A negative xExt gives no width, so it follows from the height in the proportions of the
        // device: at 1920 x 1080, cy = 271 gives cx = 481.
        cx = vertRes ? horzRes * cy / vertRes : 0;
    }
}

bool CRichEditCtrlEx::HBITMAPToBmp(const QImage& bitmap, const QString& path) {
    if (bitmap.isNull()) return false;
    // The 24-bit format drops the alpha channel before the file is written.
    return bitmap.convertToFormat(QImage::Format_RGB888).save(path, "BMP");
}

int CRichEditCtrlEx::ConvertEMFToBMP(const QString&, const QString&, int) { return 0; }

// Returns the MIME type of the BMP writer as its identifier, or an empty string if Qt has no such
// writer.
QString CRichEditCtrlEx::GetBmpClSID() {
    QString format;
    GetEncoderClsid(QStringLiteral("image/bmp"), &format);
    return format;
}

// Returns the place of the type in Qt's list of writers, or -1 with format left untouched. The
// place depends on the image plugins that are loaded.
int CRichEditCtrlEx::GetEncoderClsid(const QString& mimeType, QString* format) {
    const QList<QByteArray> types = QImageWriter::supportedMimeTypes();
    for (int i = 0; i < types.size(); ++i) {
        if (QString::fromLatin1(types[i]) == mimeType) {
            if (format) *format = QString::fromLatin1(types[i]);
            return i;
        }
    }
    return -1;
}
