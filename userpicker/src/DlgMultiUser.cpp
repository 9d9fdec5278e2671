/*
 * Runs the picker dialog: source trees on the left, picks on the right, and three result lists
 * filled on OK. OnInitDialog creates the controls and has LoadUserTree fill the trees and restore
 * the caller's earlier picks. Buttons arrive through OnCommand; typing reaches OnFilterChange,
 * which replaces the visible source tree with results from the local store. Records stay attached
 * to the tree rows, so adding reads them from there. m_bTreesOpen pairs the host's open and close
 * calls, so DestroyWindow, reached from both done and the destructor, frees the records once. The
 * free functions at the end work on plain lists without a dialog.
 */
#include "pickuser/DlgMultiUser.h"

#include <algorithm>
#include <set>

#include "qzbase/ImageList.h"
#include "qzbase/TreeIcons.h"
#include "qzui/QZSkin.h"
#include "srvlink/DBManager.h"

namespace {

constexpr int kServerEntryImage = 200;

// The records hold UTF-8 in std::string while the controls work with QString; this and ToU8
// convert between the two.
QString U8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }
std::string ToU8(const QString& text) { return text.toStdString(); }

QString Lang(const char* key) { return CQZSkin::GetInstance()->GetLangTextInfo(QString::fromLatin1(key)); }

}  // namespace

// The three maps are copied, so the dialog does not change the caller's maps. The notify object is
// kept by address and must outlive the dialog, because even the destructor may still call
// OnTreeClose on it.
CDlgMultiUser::CDlgMultiUser(std::map<unsigned long, tagDEPART_ITEM>& departs,
                             std::map<unsigned long, tagGROUP_ITEM>& groups,
                             std::map<unsigned long, tagUserInfo>& users, IDlgMultiUserNotify& notify,
                             QWidget* pParent)
    : CQZDlgEx(IDD, pParent),
      m_pNotify(&notify),
      m_mapDepart(departs),
      m_mapGroup(groups),
      m_mapUser(users) {
    for (CSelTreeBase* tree : {static_cast<CSelTreeBase*>(&m_treeDepart), static_cast<CSelTreeBase*>(&m_treeSearch),
                               static_cast<CSelTreeBase*>(&m_treeGroup), static_cast<CSelTreeBase*>(&m_treeRecent)})
        tree->SetDialog(this);
    // Set apart from the loop because this tree does not derive from CSelTreeBase.
    m_treeSelected.SetDialog(this);
    m_editFilter.SetNotify(this);
}

// The clean-up has to run here, while the member trees and the image list still exist. After a
// normal close the trees are already released and only the base class part runs again.
CDlgMultiUser::~CDlgMultiUser() { DestroyWindow(); }

QRect CDlgMultiUser::Dlu(int x, int y, int w, int h) {
    // "宋体" 10 points: 7 x 15 pixels per 4 x 8 dialog units, below the caption band.
    constexpr int top = 14;
    // Multiplies before dividing, and the integer division drops fractions. Dlu(5, 53, 114, 159)
    // gives x 35 / 4 = 8, y 14 + 795 / 8 = 113, width 798 / 4 = 199 and height 2385 / 8 = 298.
    return QRect(x * 7 / 4, top + y * 15 / 8, w * 7 / 4, h * 15 / 8);
}

// Builds the window in a fixed order: look and size, icons, controls, texts, then data. The
// settings made through the Set functions are read here, so the caller has to make them before the
// dialog opens.
bool CDlgMultiUser::OnInitDialog() {
    SetTitleImage(0x1000);
    SetSysbtnStyle(0x100);
    setWindowTitle(Lang("pickuser.mutiuser.title"));
    // The template's font; the face falls back to an installed CJK face.
    QFont font(QStringLiteral("宋体"));
    font.setPointSize(10);
    setFont(font);
    CQZSkin* skin = CQZSkin::GetInstance();
    // A skin without a chat background colour leaves the dialog's own background in place.
    if (skin->m_clrChatBg != QZ_CLR_NONE) SetWndBkColor(skin->m_clrChatBg);
    CQZDlgEx::OnInitDialog();
    const QRect client = Dlu(0, 0, 298, 238);
    // bottom() is used instead of height() so that the offset for the caption band is included:
    // the rectangle starts at y 14 and is 446 high, so the window becomes 521 x 459.
    resize(client.width(), client.bottom());

    // The organisation-tree icons, shared by the five trees.
    QZ_Base::CImageList icons;
    QZ_Base::GetTreeItemImageList(icons);
    // Kept in a member because the trees receive only its address; DestroyWindow takes that
    // address away from them again.
    m_imageList = QZImageListToPixmaps(icons);
    for (CSkinTree* tree : {static_cast<CSkinTree*>(&m_treeDepart), static_cast<CSkinTree*>(&m_treeSearch),
                            static_cast<CSkinTree*>(&m_treeGroup), static_cast<CSkinTree*>(&m_treeRecent),
                            static_cast<CSkinTree*>(&m_treeSelected)})
        tree->SetImageListEx(&m_imageList);

    const auto place = [this](QWidget* w, int id, QRect rect) {
        qzui::CreateChild(w, this, rect, id, qzui::WS_CHILD | qzui::WS_VISIBLE);
    };
    place(&m_labelSelect, IDC_LABEL_SELECT, Dlu(4, 20, 60, 11));
    place(&m_labelSearch, IDC_LABEL_SEARCH, Dlu(75, 20, 24, 11));
    place(&m_editFilter, IDC_EDIT_FILTER, Dlu(100, 19, 167, 12));
    m_editFilter.SetPlaceholder(Lang("pickuser.mutiuser.plsenterkey"));
    m_btnSearch.Create(QString(), qzui::WS_CHILD | qzui::WS_VISIBLE, Dlu(269, 16, 21, 18), this, IDC_BTN_SEARCH);
    place(&m_line, 0, Dlu(3, 36, 290, 1));
    m_line.setFrameShape(QFrame::HLine);
    m_line.setFrameShadow(QFrame::Sunken);
    place(&m_radioDepart, IDC_RADIO_DEPART, Dlu(5, 40, 46, 10));
    // The group and recent-contact choices a little wider than the template: CJK captions.
    place(&m_radioGroup, IDC_RADIO_GROUP, Dlu(53, 40, 36, 10));
    place(&m_radioRecent, IDC_RADIO_RECENT, Dlu(90, 40, 60, 10));
    place(&m_labelAdded, IDC_LABEL_ADDED, Dlu(178, 41, 33, 8));
    place(&m_frameTree, IDC_FRAME_TREE, Dlu(5, 53, 114, 159));
    m_frameTree.hide();
    m_btnAdd.Create(Lang("pickuser.mutiuser.add"), qzui::WS_CHILD | qzui::WS_VISIBLE, Dlu(124, 89, 50, 14), this,
                    IDC_BTN_ADD);
    m_btnRemove.Create(Lang("pickuser.mutiuser.remove"), qzui::WS_CHILD | qzui::WS_VISIBLE, Dlu(124, 111, 50, 14),
                       this, IDC_BTN_REMOVE);
    place(&m_treeSelected, IDC_TREE_SELECTED, Dlu(178, 53, 114, 159));
    place(&m_checkAllUser, IDC_CHECK_ALLUSER, Dlu(5, 216, 38, 10));
    place(&m_checkOnlyAddMem, IDC_CHECK_ONLYADDMEM, Dlu(38, 216, 53, 10));
    m_btnOk.Create(Lang("idbtnok"), qzui::WS_CHILD | qzui::WS_VISIBLE, Dlu(161, 218, 50, 14), this, IDC_BTN_OK);
    m_btnCancel.Create(Lang("idbtncancel"), qzui::WS_CHILD | qzui::WS_VISIBLE, Dlu(216, 218, 50, 14), this,
                       IDC_BTN_CANCEL);

    // The source trees share the hidden frame's place.
    const QRect frame = m_frameTree.geometry();
    place(&m_treeDepart, IDC_TREE_DEPART, frame);
    place(&m_treeSearch, IDC_TREE_SEARCH, frame);
    place(&m_treeGroup, IDC_TREE_GROUP, frame);
    place(&m_treeRecent, IDC_TREE_RECENT, frame);
    m_treeSearch.hide();
    m_treeGroup.hide();
    m_treeRecent.hide();
    // Remembers which source tree belongs on screen while no search is shown; it matches the radio
    // button checked further down.
    m_pCurTree = &m_treeDepart;

    m_labelSelect.setText(Lang("pickuser.mutiuser.selectmember"));
    m_labelSearch.setText(Lang("pickuser.mutiuser.search"));
    m_labelAdded.setText(Lang("pickuser.mutiuser.adduser"));
    for (QLabel* label : {&m_labelSelect, &m_labelSearch, &m_labelAdded})
        label->setTextInteractionFlags(Qt::NoTextInteraction);
    m_radioDepart.setText(Lang("pickuser.mutiuser.depart"));
    m_radioGroup.setText(Lang("pickuser.mutiuser.group"));
    m_radioRecent.setText(Lang("pickuser.mutiuser.recentcontact"));
    m_checkAllUser.setText(CSelTreeUserInfo::AllUserText());
    m_checkOnlyAddMem.setText(Lang("imgroup.group.onlyAddMem"));
    // Makes a click on these buttons arrive in OnCommand under the id given to place().
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{&m_radioDepart, &m_radioGroup, &m_radioRecent,
                                                                       &m_checkAllUser, &m_checkOnlyAddMem})
        qzui::SendCommandOnClick(b);

    const QString app = skin->m_strAppPath;
    m_btnSearch.SetBitmaps(app + QStringLiteral("/Res/DOCSHELF/search_O.bmp"),
                           app + QStringLiteral("/Res/DOCSHELF/search_I.bmp"),
                           app + QStringLiteral("/Res/DOCSHELF/search_I.bmp"), 0xFFFFFF);
    m_btnSearch.SetNoFrameState(1);
    m_btnSearch.SetTooltipText(Lang("talkhub.departfiter.search"), 1);

    if (m_bShowAllUser) {
        m_checkAllUser.show();
        m_checkAllUser.setChecked(m_bHasAllUser);
        // Inserted before LoadUserTree adds the earlier picks.
        if (m_bHasAllUser) m_treeSelected.InsertAllUser();
    } else {
        m_checkAllUser.hide();
    }
    LoadUserTree();
    m_checkOnlyAddMem.setVisible(m_bShowOnlyAddMem);
    m_checkOnlyAddMem.setChecked(false);

    m_radioDepart.setChecked(true);
    // Restoring earlier picks does not count as a change. OK stays disabled until the user adds or
    // removes something or clicks the everyone box.
    m_btnOk.setEnabled(false);
    // Not a tool window: a dialog of its own. (Window types are values, not bits: clearing
    // Qt::Tool with setWindowFlag would clear Qt::Window too and make the dialog a child.)
    if (windowType() == Qt::Tool) setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
    return true;
}

// Fills the source trees from the store and the right-hand tree from the maps given to the
// constructor.
void CDlgMultiUser::LoadUserTree() {
    m_pNotify->OnTreeOpen(&m_treeDepart, m_treeDepart.Ctrl());
    // Set right after OnTreeOpen, so that DestroyWindow sends the matching OnTreeClose. The host
    // hears of the tree before its first rows are inserted.
    m_bTreesOpen = true;
    m_treeDepart.Filler().InsertDepartTree(m_treeDepart.Ctrl(), TVI_ROOT, true);
    m_treeGroup.Filler().InsertAllGroupTree(m_treeGroup.Ctrl(), TVI_ROOT, m_dwLocalUser);
    m_treeRecent.LoadRecent();
    // Comes after InsertDepartTree because it works on the rows inserted there. It uses the id
    // stored by SetLocalUser, whereas adding and removing ask the host for the local user.
    m_treeDepart.Filler().ExpendDepartMemberItem(m_treeDepart.Ctrl(), m_dwLocalUser);
    // Earlier picks go straight into the tree; the enable flags, the online rule and the rule
    // about oneself apply only to what the user adds.
    for (const auto& [id, depart] : m_mapDepart) m_treeSelected.AddDepart(depart);
    for (const auto& [id, group] : m_mapGroup) m_treeSelected.AddGroup(group);
    for (const auto& [id, user] : m_mapUser) m_treeSelected.AddUser(user);
}

bool CDlgMultiUser::OnCommand(int id, int code) {
    switch (id) {
    case IDC_BTN_ADD:
        OnBnClickedAdd();
        return true;
    case IDC_BTN_REMOVE:
        OnBnClickedRemove();
        return true;
    case IDC_CHECK_ALLUSER:
        OnBnClickedAllUser();
        return true;
    case IDC_BTN_SEARCH:
        OnBnClickedSearch();
        return true;
    case IDC_RADIO_DEPART:
    case IDC_RADIO_GROUP:
    case IDC_RADIO_RECENT:
        OnRadio(id);
        return true;
    case IDC_BTN_OK:
        OnBnClickedOk();
        return true;
    case IDC_BTN_CANCEL:
        OnBnClickedCancel();
        return true;
    // Nothing to do on a click: the state is read from the check box itself through GetOnlyAddMem.
    // It is reported as handled so that the base class does not receive it.
    case IDC_CHECK_ONLYADDMEM:
        return true;
    default:
        return CQZDlgEx::OnCommand(id, code);
    }
}

void CDlgMultiUser::AddUserChecked(const tagUserInfo& user) {
    // With the online rule set, a user with status 3 or 4 is dropped silently. Departments and
    // groups do not pass through here.
    if (m_bJustShowOnline && IsOffline(user)) return;
    m_treeSelected.AddUser(user);
}

// Takes the selected row of the tree the user is looking at. Search results come first, whatever
// radio button is checked, because they cover the source trees; after that the radio buttons
// decide, with the organisation tree as the remaining case. The early returns leave the OK button
// as it was.
void CDlgMultiUser::OnBnClickedAdd() {
    const uint32_t self = m_pNotify->GetLocalUserID();
    if (IsSearchShown()) {
        ITreeCtrl* ctrl = m_treeSearch.Ctrl();
        ITreeMulti& filler = m_treeSearch.Filler();
        const HTREEITEM item = ctrl->GetSelectedItem();
        if (!item) return;
        if (const tagUserInfo* user = filler.GetUserItemData(ctrl, item)) {
            if (user->userid == self && !m_nCanSelectOneSelf) return;
            AddUserChecked(*user);
        } else if (const tagDEPART_MEMBER_ITEM* member = filler.GetDepartMemberItemData(ctrl, item)) {
            // User id 0 marks the row that OnFilterChange adds to offer a server search. Its name
            // field carries the typed text, so choosing it starts the search and adds no one.
            if (member->userinfo.userid == 0) {
                m_pNotify->OnSearchUser(U8(member->userinfo.realname));
            } else {
                if (member->userinfo.userid == self && !m_nCanSelectOneSelf) return;
                AddUserChecked(member->userinfo);
            }
        }
    } else if (m_radioGroup.isChecked()) {
        ITreeCtrl* ctrl = m_treeGroup.Ctrl();
        const HTREEITEM item = ctrl->GetSelectedItem();
        if (!item) return;
        if (const tagGROUP_ITEM* group = m_treeGroup.Filler().GetGroupItemData(ctrl, item); group && m_bEnableGroup)
            m_treeSelected.AddGroup(*group);
    } else if (m_radioRecent.isChecked()) {
        const HTREEITEM item = m_treeRecent.Ctrl()->GetSelectedItem();
        if (!item) return;
        const CSelTreeUsers::Entry* entry = m_treeRecent.EntryOf(item);
        // The kind is tested before std::get, which throws if the record holds the other type. A
        // work group among the recent contacts is ignored.
        if (entry && entry->kind == CSelTreeUsers::KIND_USER) AddUserChecked(std::get<tagUserInfo>(entry->record));
    } else {
        ITreeCtrl* ctrl = m_treeDepart.Ctrl();
        ITreeMulti& filler = m_treeDepart.Filler();
        const HTREEITEM item = ctrl->GetSelectedItem();
        if (!item) return;
        const tagDEPART_MEMBER_ITEM* member = filler.GetDepartMemberItemData(ctrl, item);
        if (member && member->userinfo.userid == self && !m_nCanSelectOneSelf) return;
        // A row is either a department or a member. The department is looked up first and needs
        // m_bEnableDepart; a member goes through the online rule.
        if (const tagDEPART_ITEM* depart = filler.GetDepartItemData(ctrl, item)) {
            if (m_bEnableDepart) m_treeSelected.AddDepart(*depart);
        } else if (member) {
            AddUserChecked(member->userinfo);
        }
    }
    m_btnOk.setEnabled(true);
}

void CDlgMultiUser::OnBnClickedRemove() {
    QList<CMultiTree::HTREEITEM> selected;
    m_treeSelected.GetSelectedList(selected);
    const uint32_t self = m_pNotify->GetLocalUserID();
    // Collected first: removing deletes the items.
    std::vector<std::pair<int, uint32_t>> remove;
    bool allUser = false;
    for (CMultiTree::HTREEITEM item : selected) {
        if (m_treeSelected.IsAllUserItem(item)) {
            allUser = true;
        } else if (const CSelTreeUserInfo::Entry* entry = m_treeSelected.EntryOf(item)) {
            // The signed-in user's own entry stays: with it, a colleague and a department
            // selected, only the last two go.
            if (entry->kind == CSelTreeUserInfo::KIND_USER && entry->Id() == self) continue;
            remove.emplace_back(entry->kind, entry->Id());
        }
    }
    for (const auto& [kind, id] : remove) {
        if (kind == CSelTreeUserInfo::KIND_DEPART) m_treeSelected.RemoveDepart(id);
        else if (kind == CSelTreeUserInfo::KIND_GROUP) m_treeSelected.RemoveGroup(id);
        else m_treeSelected.RemoveUser(id);
    }
    // The everyone entry has no record and is handled apart. The row, the check box and the flag
    // have to change together, since GetHasAllUser reports the flag.
    if (allUser) {
        m_treeSelected.RemoveAllUser();
        m_checkAllUser.setChecked(false);
        m_bHasAllUser = false;
    }
    if (!selected.isEmpty()) m_btnOk.setEnabled(true);
}

void CDlgMultiUser::OnBnClickedAllUser() {
    // The check box decides; the flag and the row in the right-hand tree follow it.
    m_bHasAllUser = m_checkAllUser.isChecked();
    if (m_bHasAllUser) m_treeSelected.InsertAllUser();
    else m_treeSelected.RemoveAllUser();
    m_pCurTree = &m_treeRecent;
    m_btnOk.setEnabled(true);
}

// Shows the tree in m_pCurTree and hides the other two. It leaves the search tree alone, so
// callers check or hide that one themselves.
void CDlgMultiUser::ShowSourceTree() {
    for (QWidget* tree : {static_cast<QWidget*>(&m_treeDepart), static_cast<QWidget*>(&m_treeGroup),
                          static_cast<QWidget*>(&m_treeRecent)})
        tree->setVisible(tree == m_pCurTree);
}

void CDlgMultiUser::OnRadio(int id) {
    if (id == IDC_RADIO_DEPART) m_pCurTree = &m_treeDepart;
    else if (id == IDC_RADIO_GROUP) m_pCurTree = &m_treeGroup;
    else m_pCurTree = &m_treeRecent;
    // During a search the choice is only remembered; the chosen tree appears once the search text
    // is cleared.
    if (!IsSearchShown()) ShowSourceTree();
}

void CDlgMultiUser::OnBnClickedSearch() {
    const QString text = m_editFilter.text();
    // The edit holds its placeholder as real text while it is empty and unfocused, so that text
    // has to be ruled out or it would be searched for.
    if (text.isEmpty() || text == m_editFilter.GetPlaceholder()) return;
    m_pNotify->OnSearchUser(text);
    m_editFilter.setText(text);
    // The server's answer comes later, so the local store is searched right away to show what is
    // already known.
    OnFilterChange(text);
}

// Rebuilds the result tree for the given text, from a list of names or a single keyword. An empty
// text goes back to the source tree and leaves the old rows in the hidden result tree until the
// next search or DestroyWindow.
void CDlgMultiUser::OnFilterChange(QString text) {
    if (text == m_editFilter.GetPlaceholder()) text.clear();
    if (text.isEmpty()) {
        m_treeSearch.hide();
        ShowSourceTree();
        return;
    }
    for (QWidget* tree : {static_cast<QWidget*>(&m_treeDepart), static_cast<QWidget*>(&m_treeGroup),
                          static_cast<QWidget*>(&m_treeRecent)})
        tree->hide();
    m_treeSearch.show();
    // Updates are off during the refill to avoid drawing half-built results; the earlier setting
    // is put back at the end.
    const bool redraw = m_treeSearch.updatesEnabled();
    m_treeSearch.setUpdatesEnabled(false);
    ITreeCtrl* ctrl = m_treeSearch.Ctrl();
    ITreeMulti& filler = m_treeSearch.Filler();
    // Releases the records of the previous results before new rows are inserted.
    filler.UnInitTree(ctrl);

    // Keeps the text as entered for the exact account match and the server row, since the next
    // line may change it.
    const QString typed = text;
    if (text.indexOf(u'；') > 0) text.replace(u'；', u';');
    const bool browse = m_pNotify->IsBrowseAccount();
    CDBManager* store = CDBManager::GetInstance();
    std::list<tagQueryUser> hits;
    // Several names are looked up one by one only if a semicolon follows at least one character:
    // "a；b" becomes "a;b" and gives two lookups. A text that starts with ';' takes the other
    // branch and is used there as the pattern unchanged.
    if (text.indexOf(u';') > 0) {
        std::set<uint32_t> taken;
        for (const QString& part : text.split(u';')) {
            // The first empty part ends the list: "a;" looks up a, and "a;;b" does not get to b.
            if (part.isEmpty()) break;
            tagQueryUser hit;
            store->FindSingeUser(ToU8(part), hit, browse);
            // The hit starts out fresh for each part, so a zero id or an empty account means no
            // usable user. insert reports false for an id already taken, which keeps a person
            // named twice to one row.
            if (hit.userid != 0 && !hit.account.empty() && taken.insert(hit.userid).second) hits.push_back(hit);
        }
    } else {
        const QString pattern = text.contains(u';') ? text : MakeKeywordPattern(text);
        store->FindUser(ToU8(pattern), hits, browse, 50);
    }
    const std::string typedU8 = ToU8(typed);
    auto exact = std::find_if(hits.begin(), hits.end(), [&](const tagQueryUser& h) { return h.account == typedU8; });
    // Moves a hit whose account equals the typed text to the top. Splicing within the list relinks
    // the node and copies nothing.
    if (exact != hits.end()) hits.splice(hits.begin(), hits, exact);

    // Up to 20 hits, the department is read again from the store for each one and the account is
    // left out: "Li Si - Support". With more, the extra lookups are saved and the account is shown
    // if the host allows it: "Li Si(lisi) - Support".
    const bool few = hits.size() <= 20;
    for (const tagQueryUser& hit : hits) {
        tagDEPART_MEMBER_ITEM member;
        member.departmentid = 0;
        member.userinfo.userid = hit.userid;
        member.userinfo.account = hit.account;
        member.userinfo.realname = hit.realname;
        member.userinfo.mobile = hit.mobile;
        member.userinfo.status = uint8_t(hit.status);
        member.userinfo.sex = hit.sex;
        member.userinfo.depart = hit.departmentname;
        if (few) {
            tagUserInfo stored;
            if (store->GetUserInfo(hit.userid, stored, true)) member.userinfo.depart = stored.depart;
        }
        const QString account = few ? QString() : U8(hit.account);
        const QString depart = U8(member.userinfo.depart);
        QString label = U8(hit.realname);
        if (browse && !account.isEmpty()) label += u'(' + account + u')';
        if (!depart.isEmpty()) label += QStringLiteral(" - ") + depart;
        const int image = QZ_Base::GetUserItemImage(member.userinfo);
        // The label is only for display; OnBnClickedAdd works from the member record attached
        // here.
        if (HTREEITEM item = ctrl->InsertItem(label.toStdU16String(), image, image, TVI_ROOT))
            filler.SetDepartMemberItemData(ctrl, item, member);
    }
    // With few hits a last row offers to search the server: 9 hits give 10 rows, 10 hits give no
    // such row. Id 0 and the typed text in the name field are what OnBnClickedAdd looks for.
    if (hits.size() < 10) {
        tagDEPART_MEMBER_ITEM server;
        server.userinfo.userid = 0;
        server.userinfo.realname = typedU8;
        const QString label =
            Lang("talkhub.departfiter.searchtoserver") + QStringLiteral("  \"") + typed + QStringLiteral("\"?");
        if (HTREEITEM item = ctrl->InsertItem(label.toStdU16String(), kServerEntryImage, kServerEntryImage, TVI_ROOT))
            filler.SetDepartMemberItemData(ctrl, item, server);
    }
    m_treeSearch.setUpdatesEnabled(redraw);
}

void CDlgMultiUser::OnBnClickedOk() {
    for (CMultiTree::HTREEITEM item : m_treeSelected.Items()) {
        const CSelTreeUserInfo::Entry* entry = m_treeSelected.EntryOf(item);
        // The everyone entry has no record and goes into none of the lists; the caller asks
        // GetHasAllUser for it.
        if (!entry) continue;
        if (entry->kind == CSelTreeUserInfo::KIND_DEPART) m_listDepart.push_back(std::get<tagDEPART_ITEM>(entry->record));
        else if (entry->kind == CSelTreeUserInfo::KIND_GROUP) m_listGroup.push_back(std::get<tagGROUP_ITEM>(entry->record));
        else m_listUser.push_back(std::get<tagUserInfo>(entry->record));
    }
    // Comes after the copying, because done ends in DestroyWindow, which frees the entries.
    done(IDOK);
}

// Leaves the result lists untouched.
void CDlgMultiUser::OnBnClickedCancel() { done(IDCANCEL); }

void CDlgMultiUser::done(int result) {
    CQZDlgEx::done(result);
    // Releases the trees as soon as the dialog has ended, without waiting for the destructor.
    DestroyWindow();
}

bool CDlgMultiUser::DestroyWindow() {
    if (m_bTreesOpen) {
        // Cleared first, so a later call skips this block and goes straight to the base class.
        m_bTreesOpen = false;
        // The host is told before the tree is emptied, so that it stops sending updates to rows
        // about to go.
        m_pNotify->OnTreeClose(&m_treeDepart);
        m_treeDepart.Filler().UnInitTree(m_treeDepart.Ctrl());
        m_treeGroup.Filler().UnInitTree(m_treeGroup.Ctrl());
        // The search results own department-member records as well.
        m_treeSearch.Filler().UnInitTree(m_treeSearch.Ctrl());
        m_treeRecent.FreeAll();
        m_treeSelected.FreeAll();
        m_imageList.clear();
        // The trees still point at the image list just emptied, so they are detached from it.
        for (CSkinTree* tree : {static_cast<CSkinTree*>(&m_treeDepart), static_cast<CSkinTree*>(&m_treeSearch),
                                static_cast<CSkinTree*>(&m_treeGroup), static_cast<CSkinTree*>(&m_treeRecent),
                                static_cast<CSkinTree*>(&m_treeSelected)})
            tree->SetImageListEx(nullptr);
    }
    return CQZDlgEx::DestroyWindow();
}

// A null dialog counts as cancelled.
int DoModalMultiUserSelDlg(CDlgMultiUser* pDlg) { return pDlg ? pDlg->DoModal() : IDCANCEL; }

// Changes only the users list. If the departments cover A and B, a group holds B and C, and the
// users are A and X, the list grows to A, X, B, C and ends as X, C. Someone both picked directly
// and in a group stays in twice, since only the departments' ids are filtered out.
void FilterMulit(std::list<tagDEPART_ITEM>& departs, std::list<tagGROUP_ITEM>& groups, std::list<tagUserInfo>& users) {
    CDBManager* store = CDBManager::GetInstance();
    std::list<tagUserInfo> covered;
    for (const tagDEPART_ITEM& depart : departs) store->GetAllDepartMemberList(depart.departmentid, covered);
    for (const tagGROUP_ITEM& group : groups) {
        std::list<tagGROUP_MEMBER_ITEM> members;
        store->GetGroupMemberItemList(group.groupid, members);
        for (const tagGROUP_MEMBER_ITEM& member : members) users.push_back(member.userinfo);
    }
    std::set<uint32_t> ids;
    for (const tagUserInfo& user : covered) ids.insert(user.userid);
    users.remove_if([&](const tagUserInfo& user) { return ids.count(user.userid) != 0; });
}

// Works on copies of both arguments and compares nothing but the id; an empty list gives false.
bool IsExistsUserInList(std::list<tagUserInfo> users, tagUserInfo user) {
    return std::any_of(users.begin(), users.end(), [&](const tagUserInfo& u) { return u.userid == user.userid; });
}
