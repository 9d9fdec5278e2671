#pragma once
// The chat-text markup: plain UTF-16 text with inline tokens, each beginning "/:":
//   a face code of the face table           one face
//   "/:<bo>" path "</bo>"   or "/:<bo>"      a picture (full form, or a marker whose picture
//   "/:<gifo>" path "</gifo>" or "/:<gifo>"  an animated picture   is passed beside the text)
//   "/:<fo>…</fo>", "/:<hy>…</hy>", "/:<sys>…</sys>" file links, links and system lines,
//   left as plain text here.
// There is no escaping: a "/" that begins no face code and no picture tag is plain text,
// and text that happens to look like a token is read as one. Tokens do not nest; a full
// form's content runs to the first closing tag of its kind. An opening tag without its
// closing tag is plain text and the scan goes on right after it.
// Qt Core only.
#include <QList>
#include <QString>
#include <QStringView>

class CMsgMarkup {
public:
    static constexpr int kFaceCount = 82;
    static constexpr int kPictureValue = 1000;  // user value of a still picture
    static constexpr int kFirstImageID = 1001;  // first id of a custom animated picture

    static constexpr QStringView kBmpOpen = u"/:<bo>";
    static constexpr QStringView kBmpClose = u"</bo>";
    static constexpr QStringView kGifOpen = u"/:<gifo>";
    static constexpr QStringView kGifClose = u"</gifo>";

    // The 82 face codes and their tip-text keys ("chatmsg.faces.f01" … "f82"), by index.
    static const char16_t* const* GetEmotions();
    static const char16_t* const* GetEmotionsLang();

    // The index of the face code the text begins with, or -1.
    static int FindEmotion(QStringView p);
    // 0 when the text begins with "/:<bo>" (or "/:<gifo>"), else -1.
    static int FindBitmapObject(QStringView p);
    static int FindGifObject(QStringView p);
    // The content between the opening tag the text begins with and the first closing tag
    // after it; empty when there is no closing tag.
    static QString FindBitmapPath(QStringView p);
    static QString FindGifPath(QStringView p);

    // "<n>.gif" of face index (index 0 is 1.gif), and its full path below a program folder.
    static QString FaceFileName(int index);
    static QString FaceFilePath(const QString& appPath, int index);
    // The folder of the face pictures below a program folder.
    static QString FaceFolder(const QString& appPath);

    // Ids of custom animated pictures: returns the counter and increments it (UI thread only).
    static int m_nImageID;
    static int CreateImageID();

    static QString PictureToken(const QString& path) { return kBmpOpen.toString() + path + kBmpClose.toString(); }
    static QString GifToken(const QString& path) { return kGifOpen.toString() + path + kGifClose.toString(); }
    static QString FaceToken(int index);

    // One piece of markup.
    enum class Kind { Text, Face, Picture, Gif };
    struct Token {
        Kind kind = Kind::Text;
        QString text;        // Text: the characters
        int face = -1;       // Face: the index
        QString path;        // Picture, Gif in full form: the content
        bool marker = false; // Picture, Gif: the marker form
        bool operator==(const Token&) const = default;
    };
    // Which token kinds a reader takes in marker form (the rest in full form).
    struct Form {
        bool pictureMarker = false;
        bool gifMarker = false;
    };
    // Splits markup into text and tokens; adjacent text is one token.
    static QList<Token> Tokenize(QStringView text, Form form);
    static QList<Token> Tokenize(QStringView text);
    // The inverse: Serialize(Tokenize(t, f)) == t for every t and f.
    static QString Serialize(const QList<Token>& tokens);
    static QString TokenText(const Token& token);
};
