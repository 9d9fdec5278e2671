#pragma once
// Pictures of chat lines: the scan of the picture tokens of a received line, the check of
// the picture names a peer sends, and bounded reading of picture files.
#include <QImage>
#include <QString>

#include <vector>

namespace chatmsg {

// A picture name from a peer: a plain file name (no '/', '\\', "..", control characters),
// at most kMaxPictureName characters, not empty.
inline constexpr int kMaxPictureName = 128;
bool IsSafePictureName(const QString& name);

// One "/:<bo>" token of a line, in text order.
struct PictureToken {
    enum Kind {
        Still,     // a ".jpg" picture
        Animated,  // a ".gif" picture
        Other,     // another name: removed from the line
        Broken,    // a ".jpg" or ".gif" name that is not a plain file name, or an opening tag
                   // without its closing tag: shown as the broken-picture placeholder
    };
    Kind kind = Other;
    int start = 0;   // of "/:<bo>"
    int length = 0;  // the whole token ("/:<bo>" alone when unclosed)
    QString name;    // the content (empty when unclosed)
};

// The tokens of a line, and the text with each one replaced by its place mark: "/:<bo>" for
// a still or broken picture, "/:<gifo>" for an animated one, nothing for another name.
// Animated marks and whole animated tokens of the line itself are taken out, so every mark
// in the result belongs to one token.
struct PictureScan {
    std::vector<PictureToken> tokens;
    QString text;
};
PictureScan ScanPictureTokens(const QString& line);

// The line with each ".jpg" or ".gif" picture token as the word (a tip that names the
// pictures of a line); other tokens stay as they are.
QString PictureWordsText(const QString& line, const QString& word);

// Received pictures are cached under a name made from their content: the SHA-256 of the
// file in hex, with ".gif" for an animated name and ".jpg" for any other. A picture a peer
// sends under a name already cached (from another conversation, or one of the user's own)
// therefore never replaces it: the message's name is only made to lead to the new file
// when nothing of that name is there yet.
//
// Where a picture being received is written before it is stored: a hidden part file of its
// own in the cache.
QString ReceivingPicturePath(const QString& cacheDir, const QString& name);
// Stores a received part file: moved to its content name (or dropped when that file is
// there already), and the message's name linked to it when that name is free. The stored
// path, or "" when the file could not be read or moved (the part file is then removed).
QString StoreReceivedPicture(const QString& partPath, const QString& name);

// Files of more bytes, or pictures of more pixels, are not decoded.
inline constexpr qint64 kMaxPictureFileBytes = 20 * 1024 * 1024;
inline constexpr int kMaxPictureSide = 16384;
inline constexpr qint64 kMaxPicturePixels = 32LL * 1024 * 1024;

// Reads a picture file: a regular file within the byte limit whose header gives a size
// within the pixel limits, decoded. A null image otherwise.
QImage LoadPictureFile(const QString& path);

}  // namespace chatmsg
