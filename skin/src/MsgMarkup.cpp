/*
 * Splits message text into text, face, picture and animation tokens, and writes such a list back
 * as text. Tokenize tries each slash as the start of a face code, then of a picture or animation
 * tag; what fits neither stays text. A face is known by its index in the code table, which also
 * leads to its language key and its file name.
 */
#include "skin/MsgMarkup.h"

#include <array>
#include <optional>
#include <vector>

namespace {

// The position is the face's index, so moving an entry changes its language key and file as well.
// At present no code is the beginning of another, so at most one can match; a new code that begins
// a longer one would have to stand after it.
const char16_t* const kEmotions[CMsgMarkup::kFaceCount] = {
    u"/:^_^", u"/:Q",    u"/:^$^", u"/:815",  u"/:^O^",  u"/:007",  u"/:008",  u"/:^W^", u"/:^x^", u"/:H",
    u"/:012", u"/:805",  u"/:814", u"/:015",  u"/:818",  u"/:>_<",  u"/:018",  u"/:>O<", u"/:020", u"/:!",
    u"/:?",   u"/:817",  u"/:802", u"/:'\"\"", u"/:026", u"/:027",  u"/:028",  u"/:>M<", u"/:>@<", u"/:*_*",
    u"/:(Zz)", u"/:O-",  u"/:808", u"/:>W<",  u"/:036",  u"/:b",    u"/:O=O",  u"/:039", u"/:P",   u"/:816",
    u"/:043", u"/:044",  u"/:046", u"/:047",  u"/:048",  u"/:8*8",  u"/:)-(",  u"/:(OK)", u"/:065", u"/:066",
    u"/:067", u"/:068",  u"/:069", u"/:804",  u"/:071",  u"/:072",  u"/:076",  u"/:077", u"/:807", u"/:079",
    u"/:080", u"/:806",  u"/:083", u"/:084",  u"/:085",  u"/:086",  u"/:087",  u"/:809", u"/:801", u"/:803",
    u"/:819", u"/:Y",    u"/:qp",  u"/:-F",   u"/:-W",   u"/:(&)",  u"/:~B",   u"/:@",   u"/:$",   u"/:U*U",
    u"/:R",   u"/:C",
};

// Runs parallel to kEmotions: entry 0 is f01, as file 1.gif belongs to face 0.
const char16_t* const kEmotionsLang[CMsgMarkup::kFaceCount] = {
    u"chatmsg.faces.f01", u"chatmsg.faces.f02", u"chatmsg.faces.f03", u"chatmsg.faces.f04", u"chatmsg.faces.f05",
    u"chatmsg.faces.f06", u"chatmsg.faces.f07", u"chatmsg.faces.f08", u"chatmsg.faces.f09", u"chatmsg.faces.f10",
    u"chatmsg.faces.f11", u"chatmsg.faces.f12", u"chatmsg.faces.f13", u"chatmsg.faces.f14", u"chatmsg.faces.f15",
    u"chatmsg.faces.f16", u"chatmsg.faces.f17", u"chatmsg.faces.f18", u"chatmsg.faces.f19", u"chatmsg.faces.f20",
    u"chatmsg.faces.f21", u"chatmsg.faces.f22", u"chatmsg.faces.f23", u"chatmsg.faces.f24", u"chatmsg.faces.f25",
    u"chatmsg.faces.f26", u"chatmsg.faces.f27", u"chatmsg.faces.f28", u"chatmsg.faces.f29", u"chatmsg.faces.f30",
    u"chatmsg.faces.f31", u"chatmsg.faces.f32", u"chatmsg.faces.f33", u"chatmsg.faces.f34", u"chatmsg.faces.f35",
    u"chatmsg.faces.f36", u"chatmsg.faces.f37", u"chatmsg.faces.f38", u"chatmsg.faces.f39", u"chatmsg.faces.f40",
    u"chatmsg.faces.f41", u"chatmsg.faces.f42", u"chatmsg.faces.f43", u"chatmsg.faces.f44", u"chatmsg.faces.f45",
    u"chatmsg.faces.f46", u"chatmsg.faces.f47", u"chatmsg.faces.f48", u"chatmsg.faces.f49", u"chatmsg.faces.f50",
    u"chatmsg.faces.f51", u"chatmsg.faces.f52", u"chatmsg.faces.f53", u"chatmsg.faces.f54", u"chatmsg.faces.f55",
    u"chatmsg.faces.f56", u"chatmsg.faces.f57", u"chatmsg.faces.f58", u"chatmsg.faces.f59", u"chatmsg.faces.f60",
    u"chatmsg.faces.f61", u"chatmsg.faces.f62", u"chatmsg.faces.f63", u"chatmsg.faces.f64", u"chatmsg.faces.f65",
    u"chatmsg.faces.f66", u"chatmsg.faces.f67", u"chatmsg.faces.f68", u"chatmsg.faces.f69", u"chatmsg.faces.f70",
    u"chatmsg.faces.f71", u"chatmsg.faces.f72", u"chatmsg.faces.f73", u"chatmsg.faces.f74", u"chatmsg.faces.f75",
    u"chatmsg.faces.f76", u"chatmsg.faces.f77", u"chatmsg.faces.f78", u"chatmsg.faces.f79", u"chatmsg.faces.f80",
    u"chatmsg.faces.f81", u"chatmsg.faces.f82",
};

// The content of a full-form token the text begins with; nothing without the closing tag.
std::optional<QStringView> FullContent(QStringView p, QStringView open, QStringView close) {
    if (!p.startsWith(open)) return std::nullopt;
    const qsizetype end = p.indexOf(close, open.size());
    if (end < 0) return std::nullopt;
    // The result is a view into the caller's text and lives no longer than that. An empty content
    // is an empty view, which differs from nothing.
    return p.mid(open.size(), end - open.size());
}

// Empty text adds no token, and text that follows text is joined to it, so a list built here has
// no two text tokens side by side.
void AppendText(QList<CMsgMarkup::Token>& out, QStringView text) {
    if (text.isEmpty()) return;
    if (!out.isEmpty() && out.back().kind == CMsgMarkup::Kind::Text) {
        out.back().text += text;
        return;
    }
    CMsgMarkup::Token t;
    t.text = text.toString();
    out.append(std::move(t));
}

}  // namespace

int CMsgMarkup::m_nImageID = CMsgMarkup::kFirstImageID;

const char16_t* const* CMsgMarkup::GetEmotions() { return kEmotions; }
const char16_t* const* CMsgMarkup::GetEmotionsLang() { return kEmotionsLang; }

// Gives the index of the code that p begins with, or -1; more text may follow the code. The third
// character picks a short list of candidates: for "/:818" the list for '8' is tried as 3, 11, 12
// and then 14, which matches. The test for 128 keeps that character inside the lookup array.
int CMsgMarkup::FindEmotion(QStringView p) {
    if (p.size() < 3 || p[0] != u'/' || p[1] != u':' || p[2].unicode() >= 128) return -1;
    // The codes by their third character, in table order.
    static const std::array<std::vector<int>, 128> byThird = [] {
        // Filled once, at the first call. The third character of a code is used as an index
        // unchecked, so a code added to the table needs an ASCII character there.
        std::array<std::vector<int>, 128> table;
        for (int i = 0; i < kFaceCount; ++i) table[size_t(kEmotions[i][2])].push_back(i);
        return table;
    }();
    for (int i : byThird[p[2].unicode()])
        if (p.startsWith(QStringView(kEmotions[i]))) return i;
    return -1;
}

// Looks at the opening tag alone, so 0 does not promise that FindBitmapPath finds a path: that
// needs the closing tag too.
int CMsgMarkup::FindBitmapObject(QStringView p) { return p.startsWith(kBmpOpen) ? 0 : -1; }
int CMsgMarkup::FindGifObject(QStringView p) { return p.startsWith(kGifOpen) ? 0 : -1; }

// An unclosed tag and an empty path both come back as an empty string.
QString CMsgMarkup::FindBitmapPath(QStringView p) {
    const auto c = FullContent(p, kBmpOpen, kBmpClose);
    return c ? c->toString() : QString();
}

QString CMsgMarkup::FindGifPath(QStringView p) {
    const auto c = FullContent(p, kGifOpen, kGifClose);
    return c ? c->toString() : QString();
}

// File numbers start at 1: index 0 gives "1.gif", index 81 gives "82.gif". The index is not
// checked here, unlike in FaceToken.
QString CMsgMarkup::FaceFileName(int index) { return QString::number(index + 1) + QStringLiteral(".gif"); }

QString CMsgMarkup::FaceFolder(const QString& appPath) { return appPath + QStringLiteral("/Res/faces/big"); }

QString CMsgMarkup::FaceFilePath(const QString& appPath, int index) {
    return FaceFolder(appPath) + u'/' + FaceFileName(index);
}

// One plain counter for the whole program: each call returns the present number and moves on by
// one, which holds for calls from one thread.
int CMsgMarkup::CreateImageID() { return m_nImageID++; }

QString CMsgMarkup::FaceToken(int index) {
    return index >= 0 && index < kFaceCount ? QString::fromUtf16(kEmotions[index]) : QString();
}

QList<CMsgMarkup::Token> CMsgMarkup::Tokenize(QStringView text) { return Tokenize(text, Form()); }

// Two positions run through the text: i is where the search goes on, held where the text not yet
// given out begins. For "Hi/:Qyo" the slash is found at 2 and face 1 matches with length 3; "Hi"
// and the face are added, both positions become 5, and "yo" follows after the loop.
QList<CMsgMarkup::Token> CMsgMarkup::Tokenize(QStringView text, Form form) {
    QList<Token> out;
    qsizetype held = 0;  // start of the text not yet handed out
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const qsizetype slash = text.indexOf(u'/', i);
        if (slash < 0) break;
        const QStringView p = text.mid(slash);
        Token token;
        qsizetype length = 0;
        if (const int face = FindEmotion(p); face >= 0) {
            token.kind = Kind::Face;
            token.face = face;
            length = QStringView(kEmotions[face]).size();
        } else if (const bool gif = p.startsWith(kGifOpen); gif || p.startsWith(kBmpOpen)) {
            const QStringView open = gif ? kGifOpen : kBmpOpen, close = gif ? kGifClose : kBmpClose;
            token.kind = gif ? Kind::Gif : Kind::Picture;
            // In marker form the opening tag alone is the token and what follows it is ordinary
            // text; the picture itself comes from elsewhere.
            if (gif ? form.gifMarker : form.pictureMarker) {
                token.marker = true;
                length = open.size();
            } else if (const auto c = FullContent(p, open, close)) {
                token.path = c->toString();
                length = open.size() + c->size() + close.size();
            } else {
                // held stays behind, so the tag goes out with the next piece of text, and codes
                // after it are still found.
                i = slash + open.size();  // unclosed: plain text
                continue;
            }
        } else {
            // Steps over this one slash, so that in "//:Q" the second slash is still tried.
            i = slash + 1;
            continue;
        }
        // The text before the token has to go in first to keep the order of the message.
        AppendText(out, text.mid(held, slash - held));
        out.append(std::move(token));
        i = held = slash + length;
    }
    AppendText(out, text.mid(held));
    return out;
}

QString CMsgMarkup::TokenText(const Token& t) {
    switch (t.kind) {
    case Kind::Text: return t.text;
    case Kind::Face: return FaceToken(t.face);
    case Kind::Picture: return t.marker ? kBmpOpen.toString() : PictureToken(t.path);
    case Kind::Gif: return t.marker ? kGifOpen.toString() : GifToken(t.path);
    }
    return QString();
}

// Gives the same text as joining TokenText over the list, but writes straight into one string.
QString CMsgMarkup::Serialize(const QList<Token>& tokens) {
    qsizetype size = 0;
    // The 16 is an allowance per token for tags or a face code. It is just a reservation; a longer
    // result makes the string grow.
    for (const Token& t : tokens) size += t.text.size() + t.path.size() + 16;
    QString out;
    out.reserve(size);
    for (const Token& t : tokens) {
        switch (t.kind) {
        case Kind::Text: out += t.text; break;
        case Kind::Face:
            // A face index outside the table writes nothing.
            if (t.face >= 0 && t.face < kFaceCount) out += QStringView(kEmotions[t.face]);
            break;
        case Kind::Picture:
            out += kBmpOpen;
            if (!t.marker) out += t.path, out += kBmpClose;
            break;
        case Kind::Gif:
            out += kGifOpen;
            if (!t.marker) out += t.path, out += kGifClose;
            break;
        }
    }
    return out;
}
