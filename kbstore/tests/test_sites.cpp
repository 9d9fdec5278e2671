// Site favourites and site types.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "KbFixture.h"

using namespace kbfixture;

namespace {

// Gives each test its own environment and short helpers for adding sites and querying. Sites are
// rows of the Document table with AppID 2, which is why the tests count on that value.
class KbSites : public ::testing::Test {
protected:
    StoreEnv env;
    // Members are initialised in the order of declaration, so env must stay above store.
    CDBProcess* store = env.Store();

    // Returns the number the query selects. That is a row count for COUNT(*), but a column's value
    // for queries such as SELECT OriginID.
    int64_t Rows(const char* sql, const CDBParams& values = {}) { return env.Count(CDBProcess::kQz, sql, values); }
    static std::u16string Id(int64_t id) { return U(std::to_string(id)); }
    // std::stoi throws when the text does not start with a number, so an add that answers with
    // empty text stops the test here.
    static int Num(const std::u16string& id) { return std::stoi(N(id)); }
    int Site(const std::u16string& title, const std::u16string& url, int type = 0, int checkUrl = 0) {
        return Num(store->AddSite(title, url, Id(type), 1, 0, checkUrl));
    }
};

}  // namespace

TEST_F(KbSites, UrlFormsAndChecks) {
    int slash = Site(u"with", u"http://a.example/");
    int bare = Site(u"without", u"http://b.example");
    int twice = Site(u"two", u"http://c.example//");
    ASSERT_GT(slash, 0);
    struct Case {
        const char16_t* url;
        int found;
    } cases[] = {
        {u"http://a.example", slash},   {u"http://a.example/", slash}, {u"http://b.example/", bare},
        {u"http://b.example", bare},    {u"http://c.example", 0},      {u"http://c.example/", 0},
        {u"http://c.example//", twice}, {u"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(N(c.url));
        EXPECT_EQ(store->IsExistsSiteByUrl(c.url), c.found);
    }
    int type = Num(store->AddSiteType(u"work", u"0"));
    // checkUrl 1 finds the URL in any type and inserts nothing.
    EXPECT_EQ(Site(u"other title", u"http://a.example", type, 1), slash);
    // Still the three sites from the start, so the call with checkUrl 1 added no row.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Document WHERE AppID = 2;"), 3);
    // checkUrl 0 inserts unless the title exists in the type.
    int copy = Site(u"with", u"http://a.example/", type, 0);
    EXPECT_GT(copy, slash);
    // The title decides here: the same title in the same type returns the first copy's id,
    // although the URL is a different one.
    EXPECT_EQ(Site(u"with", u"http://x.example/", type, 0), copy);
    // An empty title or an empty URL is refused with the text "0" and no row. The count of 4 below
    // is the first three sites plus copy.
    EXPECT_EQ(store->AddSite(u"", u"http://e.example", u"0", 1, 0, 1), u"0");
    EXPECT_EQ(store->AddSite(u"t", u"", u"0", 1, 0, 1), u"0");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Document WHERE AppID = 2;"), 4);

    // The first site has the same title and URL but sits in type 0. The lookup must stay inside
    // the given type and so finds copy.
    EXPECT_EQ(store->IsExistsSite(u"with", u"http://a.example", type), copy);
    // The last argument chooses what happens to an unknown site: 0 looks it up and answers 0, 1
    // inserts it and answers the new id.
    EXPECT_EQ(store->GetSiteIDByRec(u"new", u"http://n.example", type, 0), 0);
    int made = store->GetSiteIDByRec(u"new", u"http://n.example", type, 1);
    EXPECT_GT(made, 0);
    // Sites made through this call carry OriginID 3, while those imported from favourites carry 2,
    // as FavoritesImport checks.
    EXPECT_EQ(Rows("SELECT OriginID FROM Document WHERE DocID = ?;", {made}), 3);
    stSiteInfo site;
    store->GetSiteRecByURL(u"http://n.example/", site);
    EXPECT_EQ(site.DocID, made);
    EXPECT_EQ(site.FolderID, type);
    // A site has its content row under its title.
    EXPECT_EQ(env.Count(CDBProcess::kContent, "SELECT COUNT(*) FROM DocContent WHERE DocID = ? AND DocName = 'new';",
                        {made}),
              1);
    // The title is held twice, in Document and as DocName in the content database, so a rename has
    // to reach both.
    EXPECT_EQ(store->RenameSite(Id(made), u"renamed"), 1);
    EXPECT_EQ(env.Count(CDBProcess::kContent,
                        "SELECT COUNT(*) FROM DocContent WHERE DocID = ? AND DocName = 'renamed';", {made}),
              1);
    EXPECT_EQ(store->EditSite(u"0", u"t", u"u", u"0", u"0"), 0);
    EXPECT_EQ(store->SetSiteTypeSiteTypeID(Id(type), u"0"), 0);
}

// Gives one site a tag, a mark with a note and thereby content in two databases, then checks that
// deleting the site leaves none of it behind.
TEST_F(KbSites, DeleteTakesLinksAndText) {
    int site = Site(u"s", u"http://s.example");
    std::u16string type;
    store->SaveDocTag(Id(site), u"web", type, u"");
    store->InsertMark(u"m", u"1");
    store->SaveMarkInfo(Id(site), u"1", u"note");
    // An empty id answers 0 and leaves the site in place, as the successful delete on the next
    // line shows.
    EXPECT_EQ(store->DeleteSiteBySiteID(u""), 0);
    EXPECT_EQ(store->DeleteSiteBySiteID(Id(site)), 1);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DocTag WHERE DocID = ?;", {site}), 0);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DocMark WHERE DocID = ?;", {site}), 0);
    EXPECT_EQ(env.Count(CDBProcess::kContent, "SELECT COUNT(*) FROM DocContent WHERE DocID = ?;", {site}), 0);
    // The note was saved with the mark, so a hit here would point at a site that no longer exists.
    std::vector<stSearchRst> hits;
    store->SearchChar(u"note", hits);
    EXPECT_TRUE(hits.empty());
}

// Builds a chain top, mid, low with one site in each type, and beside it the separate type keep
// with its own site. Deleting top must take the whole chain and leave keep alone.
TEST_F(KbSites, TypeTreeDelete) {
    int top = Num(store->AddSiteType(u"top", u"0"));
    int mid = Num(store->AddSiteType(u"mid", Id(top)));
    int low = Num(store->AddSiteType(u"low", Id(mid)));
    int keep = Num(store->AddSiteType(u"keep", u"0"));
    // Adding a name that already exists under the same parent returns the existing id and makes no
    // second type.
    EXPECT_EQ(Num(store->AddSiteType(u"mid", Id(top))), mid);
    Site(u"a", u"http://a.example", top);
    Site(u"b", u"http://b.example", mid);
    Site(u"c", u"http://c.example", low);
    int kept = Site(u"d", u"http://d.example", keep);

    std::u16string children;
    // The list of parents goes in as "(1,2)" and the children come out in the same form, so one
    // answer can serve as the next question. Just direct children are given: for top that is mid,
    // not low.
    EXPECT_EQ(store->GetChildSiteType(u"(" + Id(top) + u")", children), 1);
    EXPECT_EQ(children, u"(" + Id(mid) + u")");
    struct Case {
        std::u16string list;
        int count;
    } cases[] = {
        {u"(" + Id(top) + u"," + Id(mid) + u")", 2},
        {u"(" + Id(top) + u"," + Id(top) + u")", 1},
        {Id(top) + u"," + Id(mid), 0},
        {u"(" + Id(top) + u",," + Id(mid) + u")", 0},
        {u"(1) OR 1=1 --)", 0},
        {u"", 0},
    };
    // Parents top and mid have the children mid and low, so 2. Naming top twice still counts mid
    // once. A list without brackets, with an empty item or with anything but ids gives 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(N(c.list));
        EXPECT_EQ(store->GetChildSiteType(c.list, children), c.count);
    }

    EXPECT_EQ(store->DeleteSiteTypeBySiteTypeID(Id(top)), 1);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Folder WHERE FolderID IN (?, ?, ?);", {top, mid, low}), 0);
    // Four sites were added and the three below top went with their types, so one is left.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Document WHERE AppID = 2;"), 1);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Document WHERE DocID = ?;", {kept}), 1);
    std::vector<stSiteTypeInfo> types;
    store->GetSiteTypeInfo(types);
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(types[0].FolderName, u"keep");
}

// Library folders and site types share the Folder table. This test gives both the same name and
// the same parent, so just their kind can tell them apart.
TEST_F(KbSites, LibraryFolderNamedLikeASiteType) {
    Library lib(env, "Work", {"a/", "a/f.txt"});
    int folder = Num(lib.FolderId());
    // The folder has to be at the top level, like the type added below. With different parents the
    // lookups by name and parent would not be put to the test.
    ASSERT_EQ(Rows("SELECT ParentFolderID FROM Folder WHERE FolderID = ?;", {folder}), 0);
    EXPECT_EQ(store->IsExistsSiteTypeName(u"Work", 0), 0);
    int type = Num(store->AddSiteType(u"Work", u"0"));
    EXPECT_NE(type, folder);
    EXPECT_EQ(store->GetSiteTypeIDByName(u"Work", 0, 0), type);
    int site = Site(u"w", u"http://w.example", type);
    std::vector<stSiteInfo> sites;
    // The library's own document is not listed, and the site is reported under the site type, not
    // under the folder of the same name.
    store->GetSiteInfo(sites, 0);
    ASSERT_EQ(sites.size(), 1u);
    EXPECT_EQ(sites[0].FolderID, type);
    // Deleting through the library folder's id removes nothing of the library.
    EXPECT_EQ(store->DeleteSiteTypeBySiteTypeID(Id(folder)), 0);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Document WHERE DocID = ?;", {Num(lib.DocId("a/f.txt"))}), 1);
    // The counterpart to the refusal above: the type's own id removes the type's site, while the
    // library folder named Work stays.
    EXPECT_EQ(store->DeleteSiteTypeBySiteTypeID(Id(type)), 1);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Document WHERE DocID = ?;", {site}), 0);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Folder WHERE FolderID = ?;", {folder}), 1);
}

// The links are: a has tag x, b has x and y, c has x and y. The sites a and b share a type and c
// has none, so b is closer to a than c is.
TEST_F(KbSites, RelatedSites) {
    int type = Num(store->AddSiteType(u"t", u"0"));
    int a = Site(u"a", u"http://a.example", type);
    int b = Site(u"b", u"http://b.example", type);
    int c = Site(u"c", u"http://c.example");
    std::u16string out;
    for (int s : {a, b, c}) store->SaveDocTag(Id(s), u"x", out, u"");
    for (int s : {b, c}) store->SaveDocTag(Id(s), u"y", out, u"");
    std::u16string x = store->GetTagIDByName(u"x"), y = store->GetTagIDByName(u"y");

    std::vector<stSiteInfo> sites;
    // Mode 2 lists the sites that carry all the given tags. With x and y these are b and c, since
    // a lacks y.
    store->GetRelatedSiteInfo(2, Id(a), x + u"," + y, u"", u"20", sites);
    ASSERT_EQ(sites.size(), 2u);
    EXPECT_EQ(sites[0].DocID, b);
    // In these results qzpDocName carries a score as text, 2 for each different tag matched: x and
    // y give 4.
    EXPECT_EQ(sites[0].qzpDocName, u"4");
    // Repeating x counts it once, so the score is 2. Now a is listed too, because it has x and
    // mode 2 does not leave out the site asked about.
    store->GetRelatedSiteInfo(2, Id(a), x + u"," + x, u"", u"20", sites);
    ASSERT_EQ(sites.size(), 3u);
    EXPECT_EQ(sites[0].qzpDocName, u"2");
    // A tag list that is not made of ids gives no result. The vector still held three sites from
    // the call before, so this also shows that it is emptied.
    store->GetRelatedSiteInfo(2, Id(a), u"1) OR 1=1 --", u"", u"20", sites);
    EXPECT_TRUE(sites.empty());
    // Mode 0: b shares x, y and the type; c shares both tags.
    store->GetRelatedSiteInfo(0, Id(a), x + u"," + y, u"", u"20", sites);
    ASSERT_EQ(sites.size(), 2u);
    // Mode 0 leaves out a itself, and the shared type puts b ahead of c.
    EXPECT_EQ(sites[0].DocID, b);
    EXPECT_EQ(sites[1].DocID, c);
    // Mode 0 compares against a given site, so an empty site id gives nothing.
    store->GetRelatedSiteInfo(0, u"", x, u"", u"20", sites);
    EXPECT_TRUE(sites.empty());
    store->GetTagRelatedSiteInfo(std::stoi(N(y)), sites);
    EXPECT_EQ(sites.size(), 2u);
}

// Builds a Favorites folder on disk and imports it. Folders become site types, and files become
// sites if they hold a readable shortcut.
TEST_F(KbSites, FavoritesImport) {
    namespace fs = std::filesystem;
    fs::path fav = fs::path(env.FilesRoot()) / "Favorites";
    fs::create_directories(fav / "Work" / "Deep");
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the import reads it.
    auto write = [&](const fs::path& p, const std::string& text) {
        std::ofstream(p, std::ios::binary) << text;
    };
    // At over 5000 characters this URL shows a read that cuts long lines, because the stored text
    // is compared whole further down.
    std::string longUrl = "http://long.example/" + std::string(5000, 'q');
    write(fav / "Work" / "Site.url", "[InternetShortcut]\r\nURL=http://work.example/\r\n");
    write(fav / "Work" / "noDot", "[InternetShortcut]\r\nURL=http://nodot.example/\r\n");
    write(fav / "Work" / "NoSection.url", "URL=http://nosection.example/\r\n");
    // The explicit length keeps the zero bytes. Without it the string would end at its first byte
    // and the file would be empty.
    write(fav / "Work" / "Binary.url", std::string("\0\xff\xfe[Internet\0Shortcut]\x01", 20));
    write(fav / "Work" / "Deep" / "Long.url", "[InternetShortcut]\nURL=" + longUrl + "\n");
    const std::u16string root = U(fav.string());

    store->SyncFavSiteType(U((fav / "Work" / "Deep").string()), root);
    // The second round repeats the same files, so the counts below also prove that importing again
    // adds no rows.
    for (int round = 0; round < 2; ++round)
        for (const char* name : {"Site.url", "noDot", "NoSection.url", "Binary.url"})
            store->SyncFavSite(U((fav / "Work" / name).string()), root);
    store->SyncFavSite(U((fav / "Work" / "Deep" / "Long.url").string()), root);
    // Outside the Favorites folder: nothing.
    store->SyncFavSite(U((fs::path(env.FilesRoot()) / "Other.url").string()), root);

    int work = store->IsExistsSiteTypeName(u"Work", 0);
    ASSERT_GT(work, 0);
    int deep = store->IsExistsSiteTypeName(u"Deep", work);
    ASSERT_GT(deep, 0);
    // An empty FolderPath picks out the site types here: Work and Deep, once each.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Folder WHERE FolderPath = '';"), 2);
    // The two are Site and Long. The file without an extension, the one without a section line,
    // the binary one and the path outside Favorites added nothing.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Document WHERE AppID = 2;"), 2);
    // The title is the file name without ".url", so the lookups by name and by URL meet at one
    // row.
    EXPECT_EQ(store->IsExistsSiteName(u"Site", work), store->IsExistsSiteByUrl(u"http://work.example"));
    stSiteInfo site;
    store->GetSiteRecByID(Id(store->IsExistsSiteName(u"Long", deep)), site);
    // For a site read by id, qzpDocName holds the URL.
    EXPECT_EQ(site.qzpDocName, U(longUrl));
    EXPECT_EQ(Rows("SELECT OriginID FROM Document WHERE DocID = ?;", {site.DocID}), 2);
}

// Renaming and editing both rewrite the name in the content row, and must not replace the page
// text stored beside it.
TEST_F(KbSites, EditAndRenameKeepTheStoredText) {
    int site = Site(u"s", u"http://s.example");
    ASSERT_TRUE(store->SaveDocContent(site, u"captured page", u""));
    // Matches id, name and text in one row, so 1 means that the new name arrived and the old text
    // is still with it.
    auto text = [&](const char* name) {
        return env.Count(CDBProcess::kContent,
                         "SELECT COUNT(*) FROM DocContent WHERE DocID = ? AND DocName = ? AND Content = 'captured page';",
                         {site, name});
    };
    EXPECT_EQ(store->RenameSite(Id(site), u"renamed"), 1);
    EXPECT_EQ(text("renamed"), 1);
    EXPECT_EQ(store->EditSite(Id(site), u"edited", u"http://s.example/", u"0", u"0"), 1);
    EXPECT_EQ(text("edited"), 1);
}
