#pragma once
// The knowledge display window: a page of the knowledge base in an embedded browser, for the
// scene the knowledge assistant found, with an optional keyword. Its caption names the scene
// the page reports in its title.
#include <QString>

#include <functional>
#include <optional>
#include <string>

#include "SnsWindows.h"

namespace talkhub::history {

// The address with "&keyword=…&fdId=…" (each UTF-8 and percent-encoded) when either is set.
QString RvsDisplayUrl(const QString& address, const QString& scene, const QString& keyword);
// The scene name a page title carries: a title of more than one character beginning with
// "." (and not with "http", any case) gives the rest; anything else gives none.
std::optional<QString> SceneNameFromTitle(const QString& title);
// "talkhub.rvsdisplay.title", with ". " "talkhub.rvsdisplay.scene" and the name when given.
QString RvsDisplayTitle(const QString& scene);

class CDlgRvsDisplay : public CBrowserDlg {
public:
    static constexpr int IDD = 4012, IDC_BROWSER = 2;
    static constexpr int kWidth = 627, kHeight = 446;
    CDlgRvsDisplay(SsoTran sso, Closed closed, QWidget* parent = nullptr);

    // Loads the knowledge page; the address it navigated to (empty without a browser).
    QString OpenRvsUrl(const QString& address, const QString& scene, const QString& keyword);
    void SetSceneTitle(const QString& scene);

protected:
    bool OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) override;
};

}  // namespace talkhub::history
