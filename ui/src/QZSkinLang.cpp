// Language texts, fonts and the list of selectable languages.
#include "SkinUtil.h"
#include "qzui/QZSkin.h"
#include "qzui/XMLElement.h"

#include <QApplication>
#include <QFontInfo>

using namespace qzui::detail;

namespace {

constexpr const char16_t* kFontKinds[QZFONT_KIND_COUNT] = {
    u"titlefont", u"normalfont", u"normalboldfont", u"normalunderlinefont", u"normalboldunderlinefont",
    u"MainTabbtnfont"};

// Windows faces the skin files may name, and the installed face that stands in for them.
QString InstalledFace(const QString& face) {
    static const char16_t* const kWindowsFaces[] = {u"宋体", u"新宋体", u"SimSun", u"NSimSun", u"MS Shell Dlg",
                                                    u"MS Shell Dlg 2"};
    for (const char16_t* windowsFace : kWindowsFaces)
        if (face.compare(QString::fromUtf16(windowsFace), Qt::CaseInsensitive) == 0)
            return QStringLiteral("Noto Sans CJK SC");
    return face;
}

// Widgets that keep the program's font show the characters its face lacks (the language's
// own) in the skin's face, not in whatever face the system falls back to: the skin's font
// file is then loaded once, not once per face of it.
void FallBackToSkinFace(const std::shared_ptr<QFont>& skinFont) {
    if (!skinFont || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    const QString face = skinFont->family();
    QFont font = QApplication::font();
    const QString primary = QFontInfo(font).family();
    if (face.isEmpty() || primary == face || font.families().contains(face)) return;
    font.setFamilies({primary, face});
    QApplication::setFont(font);
}

// Versions of published texts, unique across skins, so that a thread's copy is never taken
// for another skin's texts.
std::atomic<uint64_t> g_langTextVersions{0};

struct TextsOfThread {
    const CQZSkin* skin = nullptr;
    uint64_t version = 0;
    std::shared_ptr<const QHash<QString, QString>> texts;
};
thread_local TextsOfThread t_langTexts;

}  // namespace

int CQZSkin::LoadLangInfo() {
    FreeLangInfo();
    // The files of the first type of this language; its last entry names them.
    bool rootIsLanguages = false, inType = false, typeDone = false;
    QString folder;
    const bool confRead = CXMLElement::ScanFile(JoinRoot(QStringLiteral("\\Languages\\conf.xml")), [&](const CXMLStartTag& tag) {
        if (tag.depth == 0) {
            rootIsLanguages = tag.NameIs(QStringLiteral("allLanguages"));
        } else if (tag.depth == 1) {
            typeDone = typeDone || inType;
            inType = !typeDone && tag.NameIs(QStringLiteral("LangType")) &&
                     ToInt(tag.AttributeText(QStringLiteral("LangTypeID"))) == m_nLangSet;
        } else if (tag.depth == 2 && inType && tag.NameIs(QStringLiteral("LangInfo"))) {
            folder = tag.AttributeText(QStringLiteral("LangPath"));
        }
    });
    if (!confRead || !rootIsLanguages) return 0;

    // A language without a folder has no files (rather than files at the file-system root).
    const QString infoFile = folder.isEmpty() ? QString() : JoinRoot(folder + QStringLiteral("\\info.xml"));
    const QString styleFile = folder.isEmpty() ? QString() : JoinRoot(folder + QStringLiteral("\\style.xml"));
    m_strLangListPath = folder.isEmpty() ? QString() : JoinRoot(folder + QStringLiteral("\\list.xml"));

    // The texts are kept only when the whole file reads.
    QHash<QString, QString> texts;
    bool inGroup = false, normal = false;
    const bool textsRead = CXMLElement::ScanFile(infoFile, [&](const CXMLStartTag& tag) {
        if (tag.depth == 1) {
            normal = tag.NameIs(QStringLiteral("NormalText"));
            inGroup = normal || tag.NameIs(QStringLiteral("CommonText"));
        } else if (tag.depth == 2 && inGroup && tag.NameIs(QStringLiteral("TextInfo"))) {
            QString value = tag.AttributeText(QStringLiteral("value"));
            if (normal && value.contains(u'\\')) value.replace(QStringLiteral("\\n"), QStringLiteral("\r\n"));
            texts.insert(tag.AttributeText(QStringLiteral("name")), value);
        }
    });
    if (!textsRead) return 0;
    m_mapLangText = std::move(texts);
    PublishLangText();

    const std::unique_ptr<CXMLElement> styles = CXMLElement::LoadFromFile(styleFile);
    if (!styles) return 0;
    m_vecStyleInfo.clear();
    for (const CXMLElement* c : styles->m_lstChildren) {
        if (!NameIs(c, QStringLiteral("StyleInfo"))) continue;
        stStyleInfo style;
        style.nStyleID = AttrInt(c, QStringLiteral("styleid"));
        for (const CXMLElement* f : c->m_lstChildren) {
            int kind = -1;
            for (int k = 0; k < QZFONT_KIND_COUNT && kind < 0; ++k)
                if (NameIs(f, QString::fromUtf16(kFontKinds[k]))) kind = k;
            if (kind < 0 || style.pFonts[kind]) continue;  // the first font of a kind wins
            DoCreateFont(style.pFonts[kind], AttrInt(f, QStringLiteral("height")),
                         AttrInt(f, QStringLiteral("bold")) != 0 ? 700 : 400,
                         AttrInt(f, QStringLiteral("underline")) != 0 ? 1 : 0, f->AttributeText(QStringLiteral("fontname")),
                         AttrInt(f, QStringLiteral("ncharset")));
        }
        m_vecStyleInfo.push_back(std::move(style));
    }
    if (!m_vecStyleInfo.empty()) FallBackToSkinFace(m_vecStyleInfo.front().pFonts[1]);  // the normal font
    return 1;
}

void CQZSkin::FreeLangInfo() {
    m_mapLangText.clear();
    PublishLangText();
    m_vecStyleInfo.clear();  // fonts that windows still hold stay alive with them
}

void CQZSkin::DoCreateFont(std::shared_ptr<QFont>& slot, int height, int weight, int underline,
                           const QString& faceName, int /*charSet*/) {
    if (slot) return;
    QFont font;
    const QString face = InstalledFace(faceName);
    if (!face.isEmpty()) font.setFamily(face);
    font.setStyleHint(QFont::SansSerif);
    // A negative height asks for a character height; both are taken as pixels here.
    if (height != 0) font.setPixelSize(height < 0 ? -height : height);
    font.setWeight(weight >= 700 ? QFont::Bold : QFont::Normal);
    font.setUnderline(underline != 0);
    font.setItalic(false);
    font.setStrikeOut(false);
    slot = std::make_shared<QFont>(font);
}

void CQZSkin::PublishLangText() {
    m_langTexts = std::make_shared<const QHash<QString, QString>>(m_mapLangText);
    m_langTextsVersion.store(g_langTextVersions.fetch_add(1) + 1, std::memory_order_release);
}

QString CQZSkin::GetLangTextInfo(const QString& key) const {
    // Each thread reads a copy of its own, strings included, taken when the texts change:
    // readers take no lock and count no references that other threads count too.
    TextsOfThread& mine = t_langTexts;
    const uint64_t version = m_langTextsVersion.load(std::memory_order_acquire);
    if (mine.skin != this || mine.version != version) {
        std::shared_ptr<const QHash<QString, QString>> published;
        {
            std::shared_lock lock(m_lock);
            published = m_langTexts;
            mine.version = m_langTextsVersion.load(std::memory_order_relaxed);
        }
        mine.skin = this;
        mine.texts.reset();
        if (published) {
            auto own = std::make_shared<QHash<QString, QString>>();
            own->reserve(published->size());
            for (auto it = published->cbegin(); it != published->cend(); ++it)
                own->insert(QString(it.key().constData(), it.key().size()),
                            QString(it.value().constData(), it.value().size()));
            mine.texts = std::move(own);
        }
    }
    if (!mine.texts) return key;
    const auto it = mine.texts->constFind(key);
    if (it == mine.texts->constEnd() || it.value().isEmpty()) return key;
    return it.value();
}

std::shared_ptr<QFont> CQZSkin::GetLangFontInfo(int kind, int styleId) const {
    std::shared_lock lock(m_lock);
    for (const stStyleInfo& style : m_vecStyleInfo)
        if (style.nStyleID == styleId && kind >= 0 && kind < QZFONT_KIND_COUNT) return style.pFonts[kind];
    return nullptr;
}

void CQZSkin::GetLangListInfo(std::vector<stLangInfo>& list) const {
    QString path;
    {
        std::shared_lock lock(m_lock);
        path = m_strLangListPath;
    }
    const std::unique_ptr<CXMLElement> root = CXMLElement::LoadFromFile(path);
    if (!root) return;
    list.clear();
    for (const CXMLElement* c : root->m_lstChildren)
        if (NameIs(c, QStringLiteral("LangInfo")))
            list.push_back({c->AttributeText(QStringLiteral("name")), AttrInt(c, QStringLiteral("value")),
                            c->AttributeText(QStringLiteral("text"))});
}
