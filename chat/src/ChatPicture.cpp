/*
 * Turns picture tokens in chat lines into place marks and keeps the picture files behind them. A
 * line is scanned first, which sorts its tokens by file name and drops marks that no token owns. A
 * picture being received is written to a part file of its own, then moved to a name made from its
 * content hash. Loading checks file size and header dimensions before any pixels are decoded.
 */
#include "ChatPicture.h"

#include <QAtomicInteger>
#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <cstdio>
#include <unistd.h>

namespace chatmsg {

namespace {
constexpr QStringView kOpen = u"/:<bo>";
constexpr QStringView kClose = u"</bo>";
constexpr QStringView kGifMark = u"/:<gifo>";
constexpr QStringView kGifClose = u"</gifo>";
// After a piece of the line is cut out, what stood before it must not join what follows into
// a new mark: a zero-width space parts them when the text so far ends in a possible start.
void PartAfterCut(QString& text) {
    // Looks back as far as the longest mark, 8 characters. Without the space, "/:<b", a cut token
    // and "o>" would close up into "/:<bo>", a mark that no token owns. Any slash in that range is
    // enough, since an extra invisible space does no harm.
    const qsizetype from = qMax<qsizetype>(0, text.size() - kGifMark.size());
    if (text.indexOf(u'/', from) >= 0) text += QChar(0x200B);
}

}  // namespace

bool IsSafePictureName(const QString& name) {
    if (name.isEmpty() || name.size() > kMaxPictureName) return false;
    // Two dots are refused anywhere in the name, so "a..jpg" fails as well as "../a.jpg".
    if (name == u"." || name.contains(u"..")) return false;
    for (QChar c : name)
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control)
            return false;
    return true;
}

QString PictureWordsText(const QString& line, const QString& word) {
    // The tokens' start and length count in the original line, not in scan.text, so the pieces are
    // copied from line. Animated marks that the scan takes out therefore still show here.
    const PictureScan scan = ScanPictureTokens(line);
    QString shown;
    int at = 0;
    for (const PictureToken& t : scan.tokens) {
        shown += QStringView(line).mid(at, t.start - at);
        // A Broken token with a name is a closed one whose .jpg or .gif name was refused; an
        // unclosed tag has no name and stays as plain text.
        const bool picture = t.kind == PictureToken::Still || t.kind == PictureToken::Animated ||
                             (t.kind == PictureToken::Broken && !t.name.isEmpty());
        shown += picture ? word : QStringView(line).mid(t.start, t.length).toString();
        at = t.start + t.length;
    }
    shown += QStringView(line).mid(at);
    return shown;
}

PictureScan ScanPictureTokens(const QString& line) {
    PictureScan scan;
    scan.text.reserve(line.size());
    const QStringView s(line);
    qsizetype i = 0;
    while (i < s.size()) {
        const qsizetype open = s.indexOf(kOpen, i);
        const qsizetype gif = s.indexOf(kGifMark, i);
        // Whichever mark comes first is handled first, so the text between marks is copied once
        // and in order.
        if (gif >= 0 && (open < 0 || gif < open)) {
            // Animated marks of the line itself would take pictures that are not theirs: a
            // mark goes, and so does a whole animated token (it names the peer's own file).
            scan.text += s.mid(i, gif - i);
            const qsizetype close = s.indexOf(kGifClose, gif + kGifMark.size());
            const qsizetype next = s.indexOf(kGifMark, gif + kGifMark.size());
            // The closing tag counts only when it comes before the next animated mark.
            // "/:<gifo>a.gif</gifo>" goes as a whole, 20 characters; with no closing tag only the
            // 8 of the mark go and the text after it stays.
            i = close >= 0 && (next < 0 || close < next) ? close + kGifClose.size() : gif + kGifMark.size();
            PartAfterCut(scan.text);
            continue;
        }
        if (open < 0) {
            scan.text += s.mid(i);
            break;
        }
        scan.text += s.mid(i, open - i);
        PictureToken t;
        t.start = int(open);
        const qsizetype nameStart = open + kOpen.size();
        const qsizetype close = s.indexOf(kClose, nameStart);
        // Only the tag itself becomes the token, and the scan goes on right behind it, so the rest
        // of the line is kept.
        if (close < 0) {
            t.kind = PictureToken::Broken;
            t.length = int(kOpen.size());
            scan.text += kOpen;
            scan.tokens.push_back(t);
            i = nameStart;
            continue;
        }
        // The name runs to the first closing tag, even across another opening.
        // "/:<bo>x/:<bo>a.jpg</bo>" gives one token named "x/:<bo>a.jpg", which the slash makes
        // Broken.
        t.name = s.mid(nameStart, close - nameStart).toString();
        t.length = int(close + kClose.size() - open);
        const bool jpg = t.name.endsWith(u".jpg", Qt::CaseInsensitive);
        const bool gifName = t.name.endsWith(u".gif", Qt::CaseInsensitive);
        // An empty name or one such as "a.png" ends up here: the token is recorded but leaves no
        // mark, so whoever pairs marks with tokens must skip this kind.
        if (!jpg && !gifName) {
            t.kind = PictureToken::Other;
            PartAfterCut(scan.text);
        } else if (!IsSafePictureName(t.name)) {
            t.kind = PictureToken::Broken;
            scan.text += kOpen;
        } else if (jpg) {
            t.kind = PictureToken::Still;
            scan.text += kOpen;
        } else {
            t.kind = PictureToken::Animated;
            scan.text += kGifMark;
        }
        scan.tokens.push_back(std::move(t));
        i = close + kClose.size();
    }
    return scan;
}

QString ReceivingPicturePath(const QString& cacheDir, const QString& name) {
    // Process id, time and counter together keep parallel downloads apart, even within one process
    // and millisecond. Relaxed order is enough, as only the distinct values matter.
    static QAtomicInteger<quint32> counter;
    const QString unique = QStringLiteral("%1-%2-%3")
                               .arg(QCoreApplication::applicationPid())
                               .arg(QDateTime::currentMSecsSinceEpoch())
                               .arg(counter.fetchAndAddRelaxed(1));
    // An unsafe name is replaced, since it becomes part of a path and must not lead out of the
    // cache directory.
    const QString safe = IsSafePictureName(name) ? name : QStringLiteral("picture");
    return QDir(cacheDir).filePath(QStringLiteral(".receiving-") + unique + u'-' + safe + QStringLiteral(".part"));
}

QString StoreReceivedPicture(const QString& partPath, const QString& name) {
    const QFileInfo part(partPath);
    QFile file(partPath);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // isFile() follows symbolic links, so links need a test of their own. The whole file is hashed
    // through the device without being held in memory.
    const bool read = part.isFile() && !part.isSymLink() && file.open(QIODevice::ReadOnly) && hash.addData(&file);
    file.close();
    if (!read) {
        QFile::remove(partPath);
        return QString();
    }
    // The stored file goes beside the part file, so the rename stays within one directory.
    const QDir dir = part.absoluteDir();
    const bool animated = name.endsWith(u".gif", Qt::CaseInsensitive);
    const QString stored = dir.filePath(QString::fromLatin1(hash.result().toHex()) +
                                        (animated ? QStringLiteral(".gif") : QStringLiteral(".jpg")));
    // The same content is stored once.
    if (QFileInfo(stored).isFile()) QFile::remove(partPath);
    else if (::rename(QFile::encodeName(partPath).constData(), QFile::encodeName(stored).constData()) != 0) {
        QFile::remove(partPath);
        return QString();
    }
    // The message's own name leads to it only when free; link() never replaces a file.
    if (IsSafePictureName(name) && dir.filePath(name) != stored)
        (void)::link(QFile::encodeName(stored).constData(), QFile::encodeName(dir.filePath(name)).constData());
    // The result is the content path even when the message's name was taken or could not be
    // linked; callers should keep this path rather than rebuild it from the name.
    return stored;
}

QImage LoadPictureFile(const QString& path) {
    if (path.isEmpty()) return QImage();
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kMaxPictureFileBytes) return QImage();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QImage();
    // Asks for one byte over the limit, so a file that grew after the size check is noticed
    // instead of being cut off silently.
    QByteArray bytes = file.read(kMaxPictureFileBytes + 1);
    if (bytes.isEmpty() || bytes.size() > kMaxPictureFileBytes) return QImage();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // The reader of the file's suffix first: finding one by the content loads every reader
    // there is. A file whose suffix does not tell its kind is still read by its content.
    QImageReader reader(&buffer, info.suffix().toLower().toLatin1());
    if (!reader.canRead()) {
        // The failed probe may have moved the position, so the buffer is rewound before the reader
        // starts afresh with no format.
        buffer.seek(0);
        reader.setFormat(QByteArray());
        reader.setDevice(&buffer);
    }
    // The limit is in megabytes: 32 Mi pixels at 4 bytes each give 128.
    reader.setAllocationLimit(int(kMaxPicturePixels * 4 / (1024 * 1024)));
    // This size comes from the header, so an oversized picture is turned down before its pixels
    // are decoded. 8192 by 4096 is exactly the pixel limit and still passes.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0 || size.width() > kMaxPictureSide ||
        size.height() > kMaxPictureSide || qint64(size.width()) * size.height() > kMaxPicturePixels)
        return QImage();
    QImage image;
    // The decoded picture must have the size that was checked, or the limits above would not hold
    // for it.
    if (!reader.read(&image) || image.size() != size) return QImage();
    return image;
}

}  // namespace chatmsg
