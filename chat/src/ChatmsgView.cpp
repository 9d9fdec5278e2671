#include "ChatmsgView.h"

#include <QHash>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

#include "ChatPicture.h"
#include "ShowImageDlg.h"
#include "qzbase/QZPath.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"

namespace chatmsg {

QString ProgramFile(const QString& relative) {
    QString app = CQZSkin::GetInstance()->m_strAppPath;
    if (app.isEmpty()) app = QString::fromStdU16String(QZ_Base::GetAppPath());
    return QString::fromStdU16String(QZ_Base::ResolvePath(app.toStdU16String(), relative.toStdU16String()));
}

bool IsBadgeTransparent(QRgb pixel) {
    const auto in = [](int c) { return c >= 230 && c <= 255; };
    return in(qRed(pixel)) && in(qGreen(pixel)) && in(qBlue(pixel));
}

}  // namespace chatmsg

// ---- CChatmsgViewBase ----------------------------------------------------------------

CChatmsgViewBase::CChatmsgViewBase(QWidget* parent) : CMsgRichEditView(parent) {}

QImage CChatmsgViewBase::ProgramPicture(const QString& relative) {
    // The program's own pictures, read once per resolved path.
    static QHash<QString, QImage> cache;
    const QString path = chatmsg::ProgramFile(relative);
    auto it = cache.find(path);
    if (it == cache.end()) it = cache.insert(path, chatmsg::LoadPictureFile(path));
    return *it;
}

QImage CChatmsgViewBase::Badge() { return ProgramPicture(QStringLiteral("Res/IM/openImage.jpg")); }

QImage CChatmsgViewBase::FitPicture(const QImage& picture, int paneWidth, bool fit) {
    if (picture.isNull()) return QImage();
    if (!fit || picture.width() < paneWidth) return picture;
    int w = picture.width(), h = picture.height();
    while (w >= paneWidth && w > 1) {
        w >>= 1;
        h >>= 1;
    }
    if (w <= kMinFitWidth) w = kMinFitWidth;
    if (h < 1) h = 1;
    QImage out = picture.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB888);
    const QImage badge = Badge().convertToFormat(QImage::Format_RGB32);
    if (!badge.isNull()) {
        const int x0 = out.width() - badge.width(), y0 = out.height() - badge.height();
        for (int y = 0; y < badge.height(); ++y) {
            const int ty = y0 + y;
            if (ty < 0 || ty >= out.height()) continue;
            for (int x = 0; x < badge.width(); ++x) {
                const int tx = x0 + x;
                if (tx < 0 || tx >= out.width()) continue;
                const QRgb c = badge.pixel(x, y);
                if (!chatmsg::IsBadgeTransparent(c)) out.setPixel(tx, ty, c);
            }
        }
    }
    return out;
}

void CChatmsgViewBase::InsertImage(const QString& path, uint32_t id, bool replace, bool fit) {
    QImage picture = chatmsg::LoadPictureFile(path);
    if (picture.isNull()) {
        // A picture that does not decode shows as broken rather than waiting for ever.
        picture = ProgramPicture(QStringLiteral("Res/IM/errorBmp.bmp"));
        fit = false;
        if (picture.isNull()) return;
    }
    const QImage shown = FitPicture(picture, width(), fit);
    if (!replace) {
        InsertBitmap(shown, int(id));
        return;
    }
    ReplaceObjects(int(id), [&] { InsertBitmap(shown, int(id)); });
}

bool CChatmsgViewBase::ReplaceObjects(int id, const std::function<void()>& insert) {
    std::vector<int> places;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat cf = it.fragment().charFormat();
            if (cf.isImageFormat() && cf.hasProperty(kPropValue) && cf.intProperty(kPropValue) == id)
                for (int i = 0; i < it.fragment().length(); ++i) places.push_back(it.fragment().position() + i);
        }
    if (places.empty()) return false;
    // From the last one, so the earlier places keep their positions.
    for (auto p = places.rbegin(); p != places.rend(); ++p) {
        QTextCursor c(document());
        c.setPosition(*p);
        c.setPosition(*p + 1, QTextCursor::KeepAnchor);
        c.removeSelectedText();
        setTextCursor(c);
        insert();
    }
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    setTextCursor(end);
    return true;
}

// ---- CDlgMsgViewBase -----------------------------------------------------------------

CDlgMsgViewBase::CDlgMsgViewBase() : CDlgMsgViewBase(0, nullptr) {}

CDlgMsgViewBase::CDlgMsgViewBase(int templateId, QWidget* parent)
    : QDialog(parent), m_nTemplate(templateId) {
    // A child dialog of its window: a pane, not a window of its own.
    if (parent) setWindowFlags(Qt::Widget);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(&m_richView);
    m_richView.setReadOnly(true);
}

CDlgMsgViewBase::~CDlgMsgViewBase() {
    // The viewer is a member: take it out of the layout before the widget tree goes.
    m_richView.setParent(nullptr);
}

std::string CDlgMsgViewBase::GetImagePath(int id) const {
    auto it = m_mapImagePath.find(id);
    return it == m_mapImagePath.end() ? std::string() : it->second;
}

int CDlgMsgViewBase::SelectedObject(bool* animated) const {
    int start = 0, end = 0;
    const_cast<CChatmsgViewBase&>(m_richView).GetSel(start, end);
    if (end - start != 1) return -1;
    QTextCursor c(m_richView.document());
    c.setPosition(start + 1);
    const QTextCharFormat cf = c.charFormat();
    if (!cf.isImageFormat() || !cf.hasProperty(CRichEditCtrlEx::kPropValue)) return -1;
    if (animated) *animated = cf.boolProperty(CRichEditCtrlEx::kPropAnimated);
    return cf.intProperty(CRichEditCtrlEx::kPropValue);
}

void CDlgMsgViewBase::OpenSelectedImage() {
    const int id = SelectedObject();
    if (id < 0) return;
    const std::string path = GetImagePath(id);
    if (path.empty()) return;
    auto* dlg = new CShowImageDlg(this);
    dlg->SetImagePath(path);
    dlg->Create();
    dlg->show();
    dlg->activateWindow();
    dlg->setFocus();
}

void CDlgMsgViewBase::OnClearAll() {
    m_richView.setReadOnly(false);
    m_richView.ClearAllText();
    m_richView.setReadOnly(true);
}

void CDlgMsgViewBase::OnSelectAll() { m_richView.SetSel(0, -1); }

void CDlgMsgViewBase::OnCopy() { m_richView.Copy(); }

bool CDlgMsgViewBase::OnCommand(int id) {
    switch (id) {
    case ID_CLEARALL: OnClearAll(); return true;
    case ID_SELECTALL: OnSelectAll(); return true;
    case ID_COPY: OnCopy(); return true;
    default: return false;
    }
}
