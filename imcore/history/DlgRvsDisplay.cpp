/*
 * Builds the address of the knowledge page and keeps the caption in step with the title the page
 * reports. OpenRvsUrl gives Load a function that adds the search parameters to the address Load
 * passes it. A title arrives later in OnMessage and changes the caption if SceneNameFromTitle
 * finds a scene in it.
 */
#include "DlgRvsDisplay.h"

#include "ImLang.h"
#include "qzbase/AppLog.h"
#include "qzbase/QZText.h"
#include "qzui/HtmlCtrlEx.h"
#include "talkhub/TalkhubModule.h"

namespace talkhub::history {

namespace {
QString Encoded(const QString& text) {
    return QString::fromStdU16String(QZ_Base::UrlEncode(text.toUtf8().toStdString()));
}
}  // namespace

QString RvsDisplayUrl(const QString& address, const QString& scene, const QString& keyword) {
    if (keyword.isEmpty() && scene.isEmpty()) return address;
    // Joined with "&", so the address must already contain a query. Keyword "a" without a scene
    // adds "&keyword=a&fdId=".
    return address + QStringLiteral("&keyword=%1&fdId=%2").arg(Encoded(keyword), Encoded(scene));
}

std::optional<QString> SceneNameFromTitle(const QString& title) {
    if (title.size() <= 1 || title.startsWith(QStringLiteral("http"), Qt::CaseInsensitive)) return std::nullopt;
    // ".Leave" gives "Leave"; a lone "." was already turned away by the length test.
    if (!title.startsWith(u'.')) return std::nullopt;
    return title.mid(1);
}

QString RvsDisplayTitle(const QString& scene) {
    const QString title = LangText("talkhub.rvsdisplay.title");
    if (scene.isEmpty()) return title;
    return title + QStringLiteral(". ") + LangText("talkhub.rvsdisplay.scene") + scene;
}

CDlgRvsDisplay::CDlgRvsDisplay(SsoTran sso, Closed closed, QWidget* parent)
    : CBrowserDlg({IDD, QSize(kWidth, kHeight), IDC_BROWSER, "talkhub.rvsdisplay.title"}, std::move(sso),
                  std::move(closed), parent) {}

QString CDlgRvsDisplay::OpenRvsUrl(const QString& address, const QString& scene, const QString& keyword) {
    // The function holds scene and keyword by reference and is valid just while this call runs.
    return Load("CDlgRvsDisplay", address, [&](const QString& sso) { return RvsDisplayUrl(sso, scene, keyword); });
}

void CDlgRvsDisplay::SetSceneTitle(const QString& scene) { setWindowTitle(RvsDisplayTitle(scene)); }

bool CDlgRvsDisplay::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
    // lParam carries a pointer to the title's QString; a null one is left to the base class.
    if (msg == qzui::WM_HTML_TITLE && lParam) {
        if (auto scene = SceneNameFromTitle(*reinterpret_cast<const QString*>(lParam))) {
            SetSceneTitle(*scene);
            update(0, 0, width(), 25);
        }
        // A title without a scene is consumed too, and the caption stays as it was.
        return true;
    }
    return CBrowserDlg::OnMessage(msg, wParam, lParam, result);
}

}  // namespace talkhub::history
