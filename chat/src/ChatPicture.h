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

// Files of more bytes, or pictures of more pixels, are not decoded.
inline constexpr qint64 kMaxPictureFileBytes = 20 * 1024 * 1024;
inline constexpr int kMaxPictureSide = 16384;
inline constexpr qint64 kMaxPicturePixels = 32LL * 1024 * 1024;

// Reads a picture file: a regular file within the byte limit whose header gives a size
// within the pixel limits, decoded. A null image otherwise.
QImage LoadPictureFile(const QString& path);

}  // namespace chatmsg
