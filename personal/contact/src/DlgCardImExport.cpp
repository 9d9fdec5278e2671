// The card export dialog.
#include "contact/DlgCardImExport.h"

#include <QFileDialog>

#include "contact/ContactModule.h"
#include "DialogBottom.h"

using contact::LangText;

// Asks where contact cards shall go, a folder for several files or one VCF file, and hands
// contacts and path to m_convertor, which does the export. SetExportContacts comes first: it
// creates the window, fits the choice to the number of contacts and loads the convertor. OnBrowse
// then fills the path field through pickFolder or pickFile, two replaceable callbacks preset here
// with Qt's own dialogs. OnOK checks the path, starts the export and hides the dialog, so the same
// object can serve again.
CDlgCardImExport::CDlgCardImExport(QWidget* parent) : CQZDlgEx(2108, parent) {
    setWindowFlag(Qt::Window);
    resize(400, 170);
    pickFolder = [](QWidget* owner, const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(owner, title, start);
    };
    pickFile = [](QWidget* owner, const QString& title, const QString& start, const QString& name) {
        // A new name is allowed; an existing file is replaced without a question.
        return QFileDialog::getSaveFileName(owner, title, name.isEmpty() ? start : start + QLatin1Char('/') + name,
                                            QStringLiteral("VCF file (*.vcf)"), nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    };
}

bool CDlgCardImExport::OnInitDialog() {
    SetTitleImage(4096);
    SetSysbtnStyle(256);
    CQZDlgEx::OnInitDialog();
    m_label = contact::NewLabel(this, "2173", "contact.imexport.selpath");
    m_path = new QLineEdit(this);
    m_path->setObjectName(QStringLiteral("2174"));
    m_browse = contact::NewButton(this, "1059", "contact.imexport.browsebtn");
    m_several = new CRadioButton(this);
    m_several->setObjectName(QStringLiteral("2177"));
    m_several->setText(LangText("contact.card.mutifiles"));
    m_oneFile = new CRadioButton(this);
    m_oneFile->setObjectName(QStringLiteral("2178"));
    m_oneFile->setText(LangText("contact.cards.onefile"));
    // Auto-exclusion would refuse to uncheck the checked button of the pair. With it off the
    // states are independent, and the code that sets one button sets the other too.
    for (CRadioButton* b : {m_several, m_oneFile}) b->setAutoExclusive(false);
    m_ok = contact::NewButton(this, "1000", "idtextok");
    m_cancel = contact::NewButton(this, "1001", "idtextcancel");
    m_several->setChecked(true);
    m_oneFile->setChecked(false);
    connect(m_browse, &QAbstractButton::clicked, this, [this] { OnBrowse(); });
    connect(m_ok, &QAbstractButton::clicked, this, [this] { OnOK(); });
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { hide(); });
    connect(m_several, &QAbstractButton::clicked, this, [this] { OnSeveral(); });
    connect(m_oneFile, &QAbstractButton::clicked, this, [this] { OnOneFile(); });
    changeskin();
    DoSize();
    return true;
}

void CDlgCardImExport::DoSize() {
    CQZDlgEx::DoSize();
    // The controls are made in OnInitDialog; without them there is nothing to place.
    if (!m_label) return;
    const QRect r = rect();
    const QSize s = m_label->sizeHint();
    m_label->setGeometry(20, 44, s.width(), 18);
    // Six pixels after the label. With a label 60 wide in a dialog of 400, x is 86 and the path
    // field is 222 wide, ending 8 pixels before the browse button at 316.
    const int x = 26 + s.width();
    m_path->setGeometry(x, 42, r.width() - x - 92, 22);
    m_browse->setGeometry(r.width() - 84, 41, 70, 24);
    m_several->setGeometry(x, 76, 140, 20);
    m_oneFile->setGeometry(x + 150, 76, 140, 20);
    m_ok->setGeometry(r.right() - 166, r.bottom() - 31, 75, 23);
    m_cancel->setGeometry(r.right() - 85, r.bottom() - 31, 75, 23);
}

void CDlgCardImExport::changeskin() {
    CQZDlgEx::changeskin();
    // Works before the buttons exist too, as SkinButtons skips null pointers.
    contact::SkinButtons({m_ok, m_cancel, m_browse});
    update();
}

void CDlgCardImExport::SetExportContacts(const std::vector<tagContactInfo*>& list) {
    Create();
    // An earlier call with a single contact may have disabled this button.
    m_several->setEnabled(true);
    m_path->clear();
    // One contact, or none, leaves no choice: one file is checked and the other button is locked.
    // With two or more the buttons keep their present state.
    if (list.size() < 2) {
        setWindowTitle(LangText("contact.export.card"));
        m_oneFile->setChecked(true);
        m_several->setChecked(false);
        m_several->setEnabled(false);
    } else {
        setWindowTitle(LangText("contact.export.cards"));
    }
    m_convertor.SetContacts(list);
}

// A click on the checked button would uncheck it, so both states are set again here. The path is
// cleared because a file path is no use as a folder.
void CDlgCardImExport::OnSeveral() {
    m_several->setChecked(true);
    m_oneFile->setChecked(false);
    m_path->clear();
}

void CDlgCardImExport::OnOneFile() {
    m_oneFile->setChecked(true);
    m_several->setChecked(false);
    m_path->clear();
}

void CDlgCardImExport::OnBrowse() {
    const QString title = LangText("contact.imexport.selpath");
    const QString text = m_path->text();
    QString chosen;
    if (m_several->isChecked()) {
        if (pickFolder) chosen = pickFolder(this, title, text);
    } else {
        // Splits the typed path at its last backslash, or at its last slash if it has no
        // backslash: "C:\cards\all.vcf" gives start "C:\cards" and name "all.vcf". Without a
        // separator the whole text is the start and the name stays empty.
        qsizetype cut = text.lastIndexOf(QLatin1Char('\\'));
        if (cut < 0) cut = text.lastIndexOf(QLatin1Char('/'));
        const QString start = cut < 0 ? text : text.left(cut);
        const QString name = cut < 0 ? QString() : text.mid(cut + 1);
        if (pickFile) chosen = pickFile(this, title, start, name);
    }
    // A cancelled chooser returns an empty string, and the typed path stays.
    if (!chosen.isEmpty()) m_path->setText(chosen);
}

// False means that no path was given and the dialog stays open.
bool CDlgCardImExport::OnOK() {
    QString path = m_path->text();
    if (path.isEmpty()) {
        contact::Prompter().Show(this, "contact.imexport.nullpath", contact::IPrompter::Ok);
        return false;
    }
    const bool several = m_several->isChecked();
    // The test ignores case: "all" becomes "all.vcf", while "ALL.VCF" stays as typed. A folder
    // path is never extended.
    if (!several && path.right(4).toLower() != QLatin1String(".vcf")) path += QStringLiteral(".vcf");
    m_convertor.SetPath(path, several);
    m_convertor.Export(this);
    hide();
    return true;
}
