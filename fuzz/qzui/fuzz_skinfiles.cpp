// The skin framework's own files: the language list and texts, the fonts, the installed
// skins and their colours, and the resource configuration. The first input byte picks the
// file that the rest of the input replaces; everything is then loaded as at start-up and read.
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "UiFuzz.h"
#include "qzui/QZSkin.h"

namespace {

// The first input byte modulo the table size is the index here, so byte 10 gives 10 % 9 = 1,
// Languages/chs/info.xml. Adding or reordering entries changes which file a saved input replaces.
// Paths are relative to the resource root.
const char* const kFiles[] = {
    "Languages/conf.xml",  "Languages/chs/info.xml",     "Languages/chs/style.xml",
    "Languages/chs/list.xml", "skin/conf.xml",          "skin/default/colorinfo.xml",
    "Res/resconf/resconf.xml", "Res/resconf/dialog.xml", "Res/resconf/globalinfo.xml",
};

// A short write counts as failure. Truncating drops the old tail when the new bytes are fewer, and
// the file is closed as f leaves scope, so the loader opens finished content.
bool Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    uifuzz::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uifuzz::Start();
    // The selector byte is required; an input of that byte alone replaces the file with an empty
    // one.
    if (size < 1) return 0;
    const QString path = uifuzz::ResourceRoot() + QLatin1Char('/') + QLatin1String(kFiles[data[0] % std::size(kFiles)]);
    QFile original(path);
    // Each listed file has to exist already, since its content is what gets put back at the end.
    if (!original.open(QIODevice::ReadOnly)) std::abort();
    const QByteArray kept = original.readAll();
    original.close();
    if (!Write(path, QByteArray(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1))))
        std::abort();
    {
        // A new skin for each input keeps one load's state out of the next, and the block destroys
        // it before the file is restored.
        CQZSkin skin;
        skin.m_strAppPath = uifuzz::ResourceRoot();
        skin.LoadSkin();
        (void)skin.GetLangTextInfo(QStringLiteral("Common.OK"));
        for (int kind = 0; kind < QZFONT_KIND_COUNT; ++kind) (void)skin.GetLangFontInfo(kind, 0);
        std::vector<stLangInfo> languages;
        skin.GetLangListInfo(languages);
        skin.GetSkinListInfo();
        for (int type = 0; type < 4; ++type) {
            (void)skin.GetIDSkinPath(type);
            // The lists start empty for each type. Results are not checked: the calls only have to
            // return, whatever the replaced file held.
            std::vector<stBtnInfo> buttons;
            std::vector<stPngInfo> pictures;
            std::vector<stbmpSourceInfo> bitmaps;
            std::vector<stHyperlinkInfo> links;
            std::vector<stbtnPathInfo> buttonPaths;
            (void)skin.GetIDBtnInfo(type, 1, buttons, QStringLiteral("btn"));
            (void)skin.GetIDPngInfo(type, 1, pictures, QStringLiteral("png"));
            (void)skin.GetIDbmpInfo(type, 1, bitmaps);
            (void)skin.GetIDhyperlinkInfo(type, 1, links);
            skin.GetBtnPathInfo(type, 1, buttonPaths);
            int a = 0, b = 0, c = 0, d = 0, e = 0;
            (void)skin.GetdialogMainInfo(type, 1, bitmaps, a, b);
            (void)skin.GetdialogSizeInfo(type, 1, a, b, c, d, e);
        }
        (void)skin.GetTitleImage(0);
    }
    // Later inputs must find the full original set again, so that each run differs from it in one
    // file only.
    if (!Write(path, kept)) std::abort();
    return 0;
}
