#pragma once
// Library files on disk: existence and in-use tests, copies, moves, renames and deletes,
// moves of library documents and folders on disk and in the store together, the automatic
// tagging hand-over and the monitored-folder import. Paths use '/'.
#include <cstdint>
#include <functional>
#include <string>

class CMonitorImport;

class CFileProcess {
public:
    // The argument of SmartTagDoModal, made with new by the caller and freed by it.
    struct SmartTagArg {
        int Kind = 0;
        std::u16string Key;
        std::u16string Text;
    };

    CFileProcess();
    virtual ~CFileProcess();
    // A copy has no progress window of its own.
    CFileProcess(const CFileProcess& other);
    CFileProcess& operator=(const CFileProcess& other);

    // Non-zero when a file or folder matches the path (wildcards included).
    int IsFileExists(const std::u16string& path);
    // 1 when the file is missing, cannot be opened for reading and writing, is locked by
    // another process, or has an office lock file ".~lock.<name>#" beside it; else 0.
    int IsFileOpening(const std::u16string& path);
    int IsFileOpen(const std::u16string& docId);
    // 1 when nothing matches, the file cannot be read, or it holds no characters at all.
    int IsFileEmpty(const std::u16string& path);
    // The files directly in the folder (not folders).
    int CountDirectory(const std::u16string& folderPath);
    // The temporary folder with its trailing '/'.
    std::u16string GetLocalTempFolderPath();

    // Copy and move take the destination first; with noConfirm an existing destination is
    // replaced, else the call fails. A folder is copied with its contents.
    bool gCopyFile(const std::u16string& destination, const std::u16string& source, bool noConfirm, bool showUi);
    bool gMoveFile(const std::u16string& destination, const std::u16string& source, bool noConfirm);
    // Source first; fails when the destination exists.
    bool gRenameFile(const std::u16string& source, const std::u16string& destination);
    // Into the desktop's trash after the prompter's confirmation ("global.filedelete"):
    // 1 done, 0 cancelled or failed ("global.deletefailed" shown).
    int DeleteFolderOrFileToRecycle(const std::u16string& path);
    bool gDeleteFile(const std::u16string& path);
    // Gone for good; on failure the path and "global.deletefailed" are shown and 0 returned.
    int NMDeleteFile(const std::u16string& path);

    // Renames the document's file and its DocName together; 1, or 0 with both unchanged.
    int RenameFile(const std::u16string& docId, const std::u16string& newName);
    // Moves one document's file into the target folder's directory, then its row; when the
    // store cannot follow, the file goes back. Without overwrite a taken name fails
    // ("global.movefilefailed"); with it the target's file and row are replaced.
    int MoveFileToPackOrFolder(const std::u16string& docId, const std::u16string& targetFolderId, int overwrite);
    int MoveFolderToPackOrFolder(const std::u16string& folderId, const std::u16string& parentId);
    int MoveOneFolderFilesToFolder(const std::u16string& sourceId, const std::u16string& targetId);
    int MoveNoCtrlFileFolderToFolder(const std::u16string& sourceId, const std::u16string& targetId);
    int MoveOneFolderAllSubFolderFilesToFolder(const std::u16string& sourceId, const std::u16string& targetId);
    // Mode 1 merges into the target's child of the same name, any other mode makes one.
    int MoveAllFolderAndFileToPackOrFolder(const std::u16string& sourceId, const std::u16string& targetId, int mode);

    // ---- monitored-folder import
    // Registers the folder as a monitored folder with every file and sub-folder below it
    // (a folder already in the library only gets MonitorStatus 2). With quiet false the walk
    // runs on a worker while the progress window is shown modally; 1, or 0 when marking a
    // known folder failed.
    int MonitorOneFolder(const std::u16string& folderPath, bool quiet);
    // The files directly in the folder, as documents of that folder.
    void InsertMonitorFolderFileToDB(const std::u16string& folderPath, const std::u16string& folderId);
    // Every sub-folder below, depth first, with its files; links are not followed.
    void SubFolerToDB(const std::u16string& folderPath, const std::u16string& folderId);
    // What a caller of ImportFolderTree adds to the walk: sub-folders it leaves out with
    // everything below them, and the label and bar position after each file (called on
    // the walking thread).
    struct ImportHooks {
        std::function<bool(const std::u16string& folderPath)> skipFolder;
        std::function<void(const std::u16string& label, int position)> progress;
    };
    // The walk of MonitorOneFolder below a folder the library holds already: its files, then
    // its sub-folders depth first, in units of at most 1,000 files. Hidden folders (a leading
    // '.') and the filter list's excluded paths are left out here.
    void ImportFolderTree(const std::u16string& folderPath, const std::u16string& folderId,
                          const ImportHooks& hooks);
    // Writes the tip and icon keys into the folder's desktop.ini, keeping its other lines;
    // removal takes only those keys. Non-zero on success.
    int InsertMonitorPathDesktopIni(const std::u16string& folderPath, const std::u16string& iconPath,
                                    const std::u16string& tip);
    int DeleteMonitorPathDesktopIni(const std::u16string& folderPath);
    // The bar's position after `done` of `total` files: 100 once all are done.
    static int ImportProgress(int done, int total);
    // Whether the import registers a file of that name.
    static bool IsImportedName(const std::u16string& name);

    // Thread procedure: runs the smart plug-in's DoModal for the record on the UI thread,
    // waits for it, frees the record; 0.
    static unsigned SmartTagDoModal(void* record);

protected:
    int MoveNoCtrlFolderFileToFolder(const std::u16string& sourceId, const std::u16string& targetId);

private:
    struct ImportWalk;
    void WalkFiles(ImportWalk& walk, const std::u16string& folderPath, const std::u16string& folderId);
    void WalkFolders(ImportWalk& walk, const std::u16string& folderPath, const std::u16string& folderId);

    std::u16string m_unused;
    std::u16string m_tempFolder;
    CMonitorImport* m_import = nullptr;
};
