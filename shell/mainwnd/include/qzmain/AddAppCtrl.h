#pragma once
// The application bar: one small picture button per module application of the tab list
// (kind 4), the modules loaded by name and bound through GetModule. It also tells the
// loaded modules when the user goes off-line (module message 1) and on-line again (2).
#include <QObject>
#include <QRect>
#include <QString>

#include <map>
#include <memory>
#include <vector>

#include "qzmodule/QZHostTypes.h"

class CQZApp;
class IQZModule;
class PngButton;
class QWidget;

namespace qzmain {

class CAddAppCtrl : public QObject {
    Q_OBJECT
public:
    enum : int { kButtonFirst = 10114 };
    // The row's top, counted from the bottom edge: above the bottom band (48 pixels, its
    // buttons from 36 to 14 above the edge), which the tab strip leaves free for it.
    enum : int { kRowTop = -70, kRowHeight = 22 };
    struct ButtonRecord {
        int appId = 0;
        QString normal, hover, pressed;
        int left = 0, top = 0, right = 0, bottom = 0;  // negative: from the right or bottom edge
        QString caption;
        QString tooltipKey;
        int align = 0;
    };

    explicit CAddAppCtrl(CQZApp& app, QWidget* owner);
    ~CAddAppCtrl() override;

    int appsAllowed = 1;

    void LoadModule();
    void ReLoadModule();
    int CreateButtons();
    void LayoutButtons();
    void RefreshButtonImages();
    // The application id of a button's control id, 0 for other controls.
    int GetAppIdOfButton(int controlId) const;
    void ShowModule(int controlId);
    void NotifyOffline();
    // Whether the modules were last told of the off-line presence.
    bool OfflineNotified() const { return m_offlineNotified; }
    void NotifyOnline();

    // A rectangle with negative sides counted from the right or bottom of a client size.
    static QRect Resolve(const ButtonRecord& r, const QSize& client);

    const std::vector<tagTabPanel>& Records() const { return m_records; }
    const std::vector<ButtonRecord>& ButtonRecords() const { return m_buttonRecords; }
    const std::vector<PngButton*>& Buttons() const { return m_buttons; }
    bool HasButtons() const { return !m_buttons.empty(); }
    IQZModule* ModuleOfApp(int appId) const;

signals:
    // A button was clicked (the application id of its record).
    void appClicked(int appId);

private:
    void Bind(tagTabPanel& r);
    void Deliver(int id);

    CQZApp& m_app;
    QWidget* m_owner;
    std::vector<tagTabPanel> m_records;
    std::vector<ButtonRecord> m_buttonRecords;
    std::vector<PngButton*> m_buttons;
    std::map<int, IQZModule*> m_modules;
    std::map<int, int> m_controlToApp;
    bool m_offlineNotified = false;
};

}  // namespace qzmain
