#pragma once
// What the file-information windows share: language texts, the store, the log, and the
// actions on a row of a result list.
#include <QString>

#include <vector>

#include "global/DBRecords.h"
#include "qzbase/AppLog.h"

class CDBProcess;
class CMainFileInfoDlg;
class CSearchListCtrl;
class CTabSheet;
class QWidget;

namespace fileview::detail {

CAppLog& Log();
CDBProcess* Store();
// The language text of key; fallback (or the key) when the language has none.
QString Text(const char* key, const QString& fallback = QString());
// A message box through the library's prompter.
void Message(const char* key);

// The three columns (name, id, path) without a header; reporting to receiver.
void SetupList(CSearchListCtrl* list, QWidget* receiver);
void AddRow(CSearchListCtrl* list, const QString& name, const QString& iconName, const QString& id,
            const QString& path);
void ClearRows(CSearchListCtrl* list);
void SetNameWidth(CSearchListCtrl* list, int width);

// The result sheet (control 1005, tabs 60 wide, flat) on the list, at its top left and shown
// with it (its size is the caller's), with the documents list
// (1202) under the docLabel tab and the sites list (1203), both reporting to receiver.
CTabSheet* MakeResultSheet(QWidget* list, QWidget* receiver, const QString& docLabel, CSearchListCtrl** docs,
                           CSearchListCtrl** sites);
// Empties the list and adds one row per record: documents by their name's icon, sites with
// an Internet shortcut's.
void FillDocs(CSearchListCtrl* list, const std::vector<stDocInfo>& docs);
void FillSites(CSearchListCtrl* list, const std::vector<stSiteInfo>& sites);

// The current row's id and path or URL; false when there is none.
bool CurrentRow(const CSearchListCtrl* list, QString* id, QString* path);

// The actions on one row.
void OpenDocument(CMainFileInfoDlg* frame, const QString& docId, const QString& path);
void OpenWithDefault(const QString& path);
void OpenSite(const QString& siteId);
void PostAttribute(CMainFileInfoDlg* frame, int kind, const QString& text);
void PostSmartTag(CMainFileInfoDlg* frame, const QString& path);
// The copy beside the file; the copy's path, empty when none was made.
QString CopyDocument(const QString& path);
void OpenFolder(const QString& path);
bool FileExists(const QString& path);

}  // namespace fileview::detail
