// The CSV/TXT wizard.
#include "contact/DlgContactExport.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QPainter>

#include "contact/ContactDB.h"
#include "contact/ContactModule.h"
#include "contact/ContactWnd.h"
#include "DialogBottom.h"

using contact::LangText;
namespace ex = contact::exchange;

namespace {
// Runs a two-page wizard that writes the address book to a CSV or TXT file or adds contacts from
// one. SwitchMode comes first: it creates the controls and sets the direction in m_import. Page
// one takes format and path; page two, a CDlgImExportInfo, maps name, mobile, phone and email to
// column names. OnNext serves both pages: Import and Export look at m_page2, open page two on the
// first call and do the work on the second. Closing hides the wizard and sets m_fresh, so it can
// be reused without a question.
constexpr int kCaption = 30;

// The order of name, mobile, phone and email is shared with ChoiceOf and with the label and list
// arrays in the constructor; change them together.
const std::vector<std::u16string>& CandidatesOf(int which) {
    switch (which) {
    case 0: return ex::NameCandidates();
    case 1: return ex::MobileCandidates();
    case 2: return ex::PhoneCandidates();
    default: return ex::EmailCandidates();
    }
}
// Gives a pointer to member, so that loops can reach the fields by index: choices.*ChoiceOf(1) is
// choices.mobile. The index must be 0 to 3, as there is no default here.
std::u16string ex::Choices::*ChoiceOf(int which) {
    static std::u16string ex::Choices::*const members[4] = {&ex::Choices::name, &ex::Choices::mobile,
                                                            &ex::Choices::phone, &ex::Choices::email};
    return members[which];
}
}  // namespace

CDlgImExportInfo::CDlgImExportInfo(QWidget* parent) : QDialog(parent) {
    // Takes away the window flag a QDialog has by default, so that the page lies inside the wizard
    // as a plain child.
    setWindowFlags(Qt::Widget);
    setObjectName(QStringLiteral("2066"));
    m_bookHeader = contact::NewLabel(this, "1064", "contact.imexport.contactfield");
    m_fileHeader = contact::NewLabel(this, "1065");
    static const char* const labelIds[4] = {"2004", "2005", "2010", "1034"};
    static const char* const labelKeys[4] = {"contact.info.name", "contact.info.mobile", "contact.info.phone",
                                             "contact.details.email"};
    static const char* const listIds[4] = {"1066", "1067", "1068", "1069"};
    const ex::Choices initial;
    for (int i = 0; i < 4; ++i) {
        m_labels[i] = contact::NewLabel(this, labelIds[i], labelKeys[i]);
        m_lists[i] = new QComboBox(this);
        m_lists[i]->setObjectName(QLatin1String(listIds[i]));
        for (const std::u16string& c : CandidatesOf(i)) m_lists[i]->addItem(QString::fromStdU16String(c));
    }
    // Works only after the loop above has filled the lists, because it looks the names up in them.
    Select(initial);
    m_choices = initial;
    SetMode(true);
}

void CDlgImExportInfo::SetMode(bool import) {
    m_fileHeader->SetLabel(LangText(import ? "contact.imexport.importfield" : "contact.imexport.exportfield"));
    // The new header text may need another width, so the page is laid out again. The handler
    // doesn't use its event, which makes null fine here.
    resizeEvent(nullptr);
}

// Copies the visible picks into m_choices. Import and Export call it on page two before they use
// the choices; until then m_choices holds the older ones.
void CDlgImExportInfo::ReadChoices() {
    for (int i = 0; i < 4; ++i) m_choices.*ChoiceOf(i) = m_lists[i]->currentText().toStdU16String();
}

// Moves the lists but leaves m_choices alone; ReadChoices brings the two together later. A name
// that is not among the candidates selects the first entry.
void CDlgImExportInfo::Select(const ex::Choices& choices) {
    for (int i = 0; i < 4; ++i) {
        const int at = m_lists[i]->findText(QString::fromStdU16String(choices.*ChoiceOf(i)));
        m_lists[i]->setCurrentIndex(at < 0 ? 0 : at);
    }
}

void CDlgImExportInfo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    // Inside a wizard the skin's background covers the palette colour, so the page matches the
    // dialog around it. With another parent the cast gives null and the palette colour stays.
    if (auto* wizard = qobject_cast<qz::UI::Dialogs::CQZDlgEx*>(parentWidget()))
        p.fillRect(rect(), wizard->OnCtlColor(qz::UI::Dialogs::CTLCOLOR_DLG));
}

void CDlgImExportInfo::resizeEvent(QResizeEvent*) {
    // Row labels and the book's header right-aligned at x = 180.
    auto place = [](CHyperLink* label, int y) {
        // The right edge is fixed and the left one follows the text: a label 60 wide starts at
        // 120.
        const QSize s = label->sizeHint();
        label->setGeometry(180 - s.width(), y, s.width(), 20);
    };
    place(m_bookHeader, 12);
    m_fileHeader->setGeometry(196, 12, std::max(120, m_fileHeader->sizeHint().width()), 20);
    // Rows are 32 pixels apart, so the last label is at y = 140 and its list at 138. On a page 417
    // wide the lists get 191 pixels, which leaves 30 on the right; they never get narrower than
    // 120.
    for (int i = 0; i < 4; ++i) {
        place(m_labels[i], 44 + i * 32);
        m_lists[i]->setGeometry(196, 42 + i * 32, std::max(120, width() - 226), 24);
    }
}

CDlgContactExport::CDlgContactExport(CContactWnd* owner, QWidget* parent)
    : CQZDlgEx(2065, parent), m_owner(owner) {
    setWindowFlag(Qt::Window);
    resize(420, 240);
    // OnBrowse uses this for import as well as export. Without the overwrite question an existing
    // file can be picked as the source of an import.
    pickFile = [](QWidget* owner, const QString& title, const QString& start, const QString& name,
                  const QString& filter) {
        return QFileDialog::getSaveFileName(owner, title, name.isEmpty() ? start : start + QLatin1Char('/') + name,
                                            filter, nullptr, QFileDialog::DontConfirmOverwrite);
    };
}

bool CDlgContactExport::OnInitDialog() {
    SetTitleImage(4096);
    SetSysbtnStyle(256);
    CQZDlgEx::OnInitDialog();
    auto label = [this](const char* id) { return contact::NewLabel(this, id); };
    auto button = [this](const char* id, const char* key) { return contact::NewButton(this, id, key); };
    m_formatLabel = label("1055");
    m_formatList = new QComboBox(this);
    m_formatList->setObjectName(QStringLiteral("1056"));
    // The entries must stand in the order of the ex::Format values, because SetFormat uses the
    // value as the list index.
    m_formatList->addItem(LangText("contact.imexport.imexportstylec"));
    m_formatList->addItem(LangText("contact.imexport.imexportstylet"));
    m_pathLabel = label("1057");
    m_path = new QLineEdit(this);
    m_path->setObjectName(QStringLiteral("1058"));
    m_browse = button("1059", "contact.imexport.browsebtn");
    m_ok = button("1000", "contact.imexport.next");
    m_cancel = button("1001", "idtextcancel");
    m_prev = button("1062", "contact.imexport.pre");
    m_prev->setEnabled(false);
    // Keeps m_format in step with the list; index -1, no selection, counts as the first format.
    // Connected after the entries are added, so that filling the list doesn't overwrite a format
    // set earlier.
    connect(m_formatList, &QComboBox::currentIndexChanged, this, [this](int i) { m_format = i < 0 ? 0 : i; });
    connect(m_browse, &QAbstractButton::clicked, this, [this] { OnBrowse(); });
    connect(m_ok, &QAbstractButton::clicked, this, [this] { OnNext(); });
    connect(m_prev, &QAbstractButton::clicked, this, [this] { OnPrevious(); });
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { OnClose(); });
    changeskin();
    DoSize();
    return true;
}

void CDlgContactExport::changeskin() {
    CQZDlgEx::changeskin();
    contact::SkinButtons({m_ok, m_cancel, m_prev, m_browse});
    update();
}

void CDlgContactExport::DoSize() {
    CQZDlgEx::DoSize();
    // Nothing to place until OnInitDialog has made the controls.
    if (!m_formatLabel) return;
    const QRect r = rect();
    // Both labels end at x = 100.
    for (auto [l, y] : {std::pair{m_formatLabel, 56}, std::pair{m_pathLabel, 96}}) {
        const QSize s = l->sizeHint();
        l->setGeometry(100 - s.width(), y, s.width(), 20);
    }
    // List and browse button both end 20 pixels from the right edge: in a width of 420 the list
    // spans 108 to 400, the path field ends at 324 and the button starts at 332.
    m_formatList->setGeometry(108, 54, r.width() - 128, 24);
    m_path->setGeometry(108, 94, r.width() - 204, 24);
    m_browse->setGeometry(r.width() - 88, 94, 68, 24);
    // The three buttons are 81 pixels apart, 75 for the width and 6 for the gap.
    m_prev->setGeometry(r.right() - 247, r.bottom() - 28, 75, 23);
    m_ok->setGeometry(r.right() - 166, r.bottom() - 28, 75, 23);
    m_cancel->setGeometry(r.right() - 85, r.bottom() - 28, 75, 23);
    // Page two is placed only while it is in use, so m_page2 must be set before this runs.
    if (m_info && m_page2)
        m_info->setGeometry(1, kCaption, r.width() - 3, r.height() - kCaption - (m_import ? 32 : 30));
}

void CDlgContactExport::SetFormat(ex::Format format) {
    m_format = static_cast<int>(format);
    // Before the list exists only m_format is kept, and SwitchMode passes it on to the list later.
    if (m_formatList) m_formatList->setCurrentIndex(m_format);
}

void CDlgContactExport::SwitchMode(bool import) {
    Create();
    // Asks only when the direction changes in a wizard that has not been closed since its last
    // use. The question depends on the old mode, and an answer other than 1 leaves everything as
    // it was.
    if (import != m_import && !m_fresh) {
        const char* key = m_import ? "contact.imexport.exchange2im" : "contact.imexport.imchange2ex";
        if (contact::Prompter().Show(this, key, contact::IPrompter::YesNo) != 1) return;
    }
    m_import = import;
    setWindowTitle(LangText(import ? "contact.import" : "contact.export"));
    m_pathLabel->SetLabel(LangText(import ? "contact.imexport.importpath" : "contact.imexport.exportpath"));
    m_formatLabel->SetLabel(LangText(import ? "contact.imexport.importtype" : "contact.imexport.exporttype"));
    m_formatList->setCurrentIndex(m_format);
    m_fresh = false;
    if (m_info) m_info->SetMode(import);
    // Must follow the change of m_import, because OnPrevious picks the window title by it.
    if (m_page2) OnPrevious();
    DoSize();
    update();
}

// Needs m_info, which OnNext creates. The flag is set before DoSize, which would otherwise skip
// the page and show it with an old size.
void CDlgContactExport::ShowSecondPage() {
    m_page2 = true;
    DoSize();
    m_info->show();
    m_info->raise();
    for (QWidget* w : std::initializer_list<QWidget*>{m_formatLabel, m_formatList, m_pathLabel, m_path, m_browse})
        w->hide();
    m_prev->setEnabled(true);
    setWindowTitle(LangText(m_import ? "contact.imexport.imtitle2" : "contact.imexport.extitle2"));
    m_ok->setText(LangText("contact.imexport.complete"));
}

void CDlgContactExport::OnPrevious() {
    // On page one there is nothing to undo.
    if (!m_page2) return;
    m_page2 = false;
    setWindowTitle(LangText(m_import ? "contact.import" : "contact.export"));
    m_ok->setText(LangText("contact.imexport.next"));
    if (m_info) m_info->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{m_formatLabel, m_formatList, m_pathLabel, m_path, m_browse})
        w->show();
    m_prev->setEnabled(false);
}

void CDlgContactExport::OnBrowse() {
    const bool txt = Format() == ex::Format::Txt;
    const QString text = m_path->text();
    qsizetype cut = text.lastIndexOf(QLatin1Char('\\'));
    // The slash counts only if the path has no backslash. A bare "list.csv" has neither, so it is
    // passed as the start with an empty name.
    if (cut < 0) cut = text.lastIndexOf(QLatin1Char('/'));
    const QString start = cut < 0 ? text : text.left(cut);
    const QString name = cut < 0 ? QString() : text.mid(cut + 1);
    const QString filter = txt ? QStringLiteral("TXT file (*.txt)") : QStringLiteral("CSV file (*.csv)");
    const QString chosen = pickFile ? pickFile(this, LangText("contact.imexport.selpath"), start, name, filter) : QString();
    if (!chosen.isEmpty()) m_path->setText(chosen);
}

// Shared end of Cancel, the window's close button and a finished run. Path and page stay as they
// are; the next SwitchMode goes back to page one.
void CDlgContactExport::OnClose() {
    m_fresh = true;
    SetFormat(ex::Format::Csv);
    hide();
}

void CDlgContactExport::closeEvent(QCloseEvent* event) {
    // Refusing the event keeps Qt from closing the window itself; OnClose hides it and resets the
    // state instead.
    event->ignore();
    OnClose();
}

bool CDlgContactExport::OnNext() {
    const QString typed = m_path->text();
    if (typed.isEmpty()) {
        contact::Prompter().Show(this, "contact.imexport.nullpath", contact::IPrompter::Ok);
        return false;
    }
    // The extension is worked out from the typed text on both pages, and the field itself is not
    // changed.
    const QString path = QString::fromStdU16String(ex::WithExtension(typed.toStdU16String(), Format()));
    if (!m_info) {
        // Made once and owned by the wizard as its Qt parent, so the picks last from one run to
        // the next. The explicit hide keeps it from appearing together with the wizard.
        m_info = new CDlgImExportInfo(this);
        m_info->SetMode(m_import);
        m_info->hide();
    }
    return m_import ? Import(path) : Export(path);
}

bool CDlgContactExport::Import(const QString& path) {
    QFile file(path);
    if (!file.exists()) {
        contact::Prompter().Show(this, "contact.warning.nullfile", contact::IPrompter::Ok);
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        contact::Prompter().Show(this, "contact.warning.openfilefailed", contact::IPrompter::Ok);
        return false;
    }
    // The file is read again on each page, so the second step works on its content at that moment.
    // The view passed on points into bytes, which must outlive the call.
    const QByteArray bytes = file.readAll();
    const std::u16string text = ex::FromFileBytes(std::string_view(bytes.constData(), bytes.size()), Format());
    std::vector<tagContactInfo> records;
    // The first pass parses the file just to propose columns for the lists. If that fails the user
    // is told, but page two stays open for a choice by hand.
    if (!m_page2) {
        ShowSecondPage();
        if (!ex::Parse(text, false, m_info->Choices(), records))
            contact::Prompter().Show(this, "contact.imexport.badformat", contact::IPrompter::Ok);
        else
            m_info->Select(ex::Propose(records));
        return true;
    }
    // Must come before Parse, which would otherwise work with the choices from before the user's
    // changes.
    m_info->ReadChoices();
    if (!ex::Parse(text, true, m_info->Choices(), records)) {
        contact::Prompter().Show(this, "contact.imexport.badformat", contact::IPrompter::Ok);
    } else {
        // Without an owner or its module no contact is sent.
        ContactModule* module = m_owner ? m_owner->Module() : nullptr;
        // One check and one box for the whole file when the user is not signed in.
        if (module && !records.empty() && !module->IsOnline())
            contact::Prompter().Show(this, "offline.do.waining", contact::IPrompter::Ok);
        else if (module)
            for (const tagContactInfo& r : records) module->SendAddContactInfo(r);
    }
    // Reached after a bad format or the offline message too, so the wizard closes in those cases
    // as well.
    OnClose();
    return true;
}

bool CDlgContactExport::Export(const QString& path) {
    QFile file(path);
    if (!m_page2) {
        // Tries the path before page two opens, so a bad one is reported while its field is still
        // visible. Truncate creates or empties the file already at this step.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            contact::Prompter().Show(this, "contact.warning.createfilefail", contact::IPrompter::Ok);
            return false;
        }
        file.close();
        ShowSecondPage();
        return true;
    }
    m_info->ReadChoices();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        contact::Prompter().Show(this, "contact.imexport.createfail", contact::IPrompter::Ok);
        return false;
    }
    CContactDBManager* db = CContactDBManager::GetInstance();
    // Takes the owner's reading of the sex field if there is an owner, else the plain one.
    const ex::SexClass sexOf = [this](const std::string& s) { return m_owner ? m_owner->SexOf(s) : ex::PlainSex(s); };
    uint32_t lastId = 0;
    for (int batch = 0; db; ++batch) {
        std::vector<tagContactInfo*> list;
        // Nothing else in the loop changes lastId, so moving on to the next contacts rests on this
        // call. An empty list ends the export.
        db->GetLimitContactInfo(list, lastId, 0xFFFFFFFFu);
        if (list.empty()) break;
        const std::string bytes = ex::ToFileBytes(ex::BatchText(list, batch == 0, Format(), m_info->Choices(), sexOf));
        // The records belong to this loop. They are freed once their text is in bytes and before
        // the write, so the early return below leaks none.
        for (tagContactInfo* r : list) delete r;
        // A short count or -1 means the write failed; the wizard then stays open on page two.
        if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
            contact::Prompter().Show(this, "contact.imexport.createfail", contact::IPrompter::Ok);
            return false;
        }
    }
    file.close();
    OnClose();
    return true;
}
