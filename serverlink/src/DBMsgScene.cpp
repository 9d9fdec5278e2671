// Knowledge scenes (structure database).
#include "DBMsgSupport.h"
#include "qzbase/QZText.h"
#include "srvlink/DBManager.h"

using namespace srvlink::msg;

// SceneCode identifies the scene: an existing row gets the other four fields, otherwise a new row
// is inserted. The code is bound last for the update but first for the insert, so a new column
// must be placed in both statements and both value lists.
bool CDBManager::UpdateRvsScene(tagRvsScene scene) {
    return UpdateOrInsert(
        StructDb(),
        "UPDATE RvsScene SET SceneName = ?, CaptionMatch = ?, UrlMatch = ?, AppNameMatch = ? WHERE SceneCode = ?;",
        {scene.scenename, scene.captionmatch, scene.urlmatch, scene.appnamematch, scene.scenecode},
        "INSERT INTO RvsScene(SceneCode, SceneName, CaptionMatch, UrlMatch, AppNameMatch) VALUES(?, ?, ?, ?, ?);",
        {scene.scenecode, scene.scenename, scene.captionmatch, scene.urlmatch, scene.appnamematch});
}

// Fields are read by position, so the select list and the indices 0 to 4 must change together.
// False means a failed statement or a table without scenes; out is empty in both cases.
bool CDBManager::SelectRvsSceneList(std::vector<tagRvsScene>& out) {
    out.clear();
    CDBQuery q;
    if (!StructDb().SelectSql(
            "SELECT SceneCode, SceneName, CaptionMatch, UrlMatch, AppNameMatch FROM RvsScene ORDER BY SceneCode;", q))
        return false;
    for (; !q.Eof(); q.NextRow()) {
        tagRvsScene scene;
        scene.scenecode = QZ_Base::Utf8ToUnicode(q.GetStringField(0));
        scene.scenename = QZ_Base::Utf8ToUnicode(q.GetStringField(1));
        scene.captionmatch = QZ_Base::Utf8ToUnicode(q.GetStringField(2));
        scene.urlmatch = QZ_Base::Utf8ToUnicode(q.GetStringField(3));
        scene.appnamematch = QZ_Base::Utf8ToUnicode(q.GetStringField(4));
        out.push_back(std::move(scene));
    }
    return !out.empty();
}
