-- Template of the knowledge-library database "qz.db": documents, folders, tags, marks,
-- authors, file types, system parameters, counters, excluded and copied paths.
-- Keys are AUTOINCREMENT so that rows of a deleted item never attach to a new one.
-- Paths: FolderPath is the parent directory without a trailing '/', the root keeps '/';
-- a monitored root is one row whose FolderName and FolderPath are both '/'; site types
-- have an empty FolderPath.

CREATE TABLE [Folder] (
    [FolderID] INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
    [FolderName] TEXT NOT NULL DEFAULT '',
    [FolderPath] TEXT NOT NULL DEFAULT '',
    [ParentFolderID] INTEGER NOT NULL DEFAULT 0,
    [IsOpen] INTEGER NOT NULL DEFAULT 0,
    [MonitorStatus] INTEGER NOT NULL DEFAULT 0,
    [Status] INTEGER NOT NULL DEFAULT 0,
    [Remark] TEXT NOT NULL DEFAULT ''
);
CREATE INDEX [ix_Folder_NamePath] ON [Folder] ([FolderName], [FolderPath]);
CREATE INDEX [ix_Folder_Parent] ON [Folder] ([ParentFolderID], [FolderName]);
CREATE INDEX [ix_Folder_Path] ON [Folder] ([FolderPath]);

CREATE TABLE [Document] (
    [DocID] INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
    [AppID] INTEGER NOT NULL DEFAULT 1,
    [DocName] TEXT NOT NULL DEFAULT '',
    [qzpDocName] TEXT NOT NULL DEFAULT '',
    [FileTypeID] INTEGER NOT NULL DEFAULT 0,
    [FolderID] INTEGER NOT NULL DEFAULT 0,
    [OriginID] INTEGER NOT NULL DEFAULT 1,
    [AuthorID] INTEGER NOT NULL DEFAULT 0,
    [Status] INTEGER NOT NULL DEFAULT 0,
    [CreateTime] TEXT NOT NULL DEFAULT '',
    [ModifyTime] TEXT NOT NULL DEFAULT '',
    [ReadTime] TEXT NOT NULL DEFAULT '',
    [SyncTime] TEXT NOT NULL DEFAULT '',
    [SegnTime] TEXT NOT NULL DEFAULT '',
    [Remark] TEXT NOT NULL DEFAULT '',
    UNIQUE ([FolderID], [DocName])
);
CREATE INDEX [ix_Document_Name] ON [Document] ([DocName], [ModifyTime]);
CREATE INDEX [ix_Document_Status] ON [Document] ([Status]);
CREATE INDEX [ix_Document_ReadTime] ON [Document] ([ReadTime]);
CREATE INDEX [ix_Document_ModifyTime] ON [Document] ([ModifyTime]);

-- Every folder's own full path, ending in '/'; the root gives '/'. Site types are not
-- file-system folders and have no path here.
CREATE VIEW [uv_FolderPath] AS
    SELECT [FolderID],
           CASE WHEN [FolderName] = '/' AND [FolderPath] = '/' THEN '/'
                WHEN substr([FolderPath], -1, 1) = '/' THEN [FolderPath] || [FolderName] || '/'
                ELSE [FolderPath] || '/' || [FolderName] || '/' END AS [FolderPath],
           [MonitorStatus]
    FROM [Folder] WHERE [FolderPath] <> '';

-- Every folder inside a monitored tree (the monitored folder included); prefixes are
-- compared exactly.
CREATE VIEW [uv_AllMonitorFolder] AS
    SELECT f.[FolderID] AS [FolderID], f.[FolderPath] AS [FolderPath]
    FROM [uv_FolderPath] f
    WHERE EXISTS (SELECT 1 FROM [uv_FolderPath] m
                  WHERE m.[MonitorStatus] <> 0
                    AND substr(f.[FolderPath], 1, length(m.[FolderPath])) = m.[FolderPath]);

CREATE TABLE [AllMonitorFolder] (
    [FolderID] INTEGER PRIMARY KEY NOT NULL,
    [FolderPath] TEXT NOT NULL DEFAULT ''
);

CREATE TABLE [TagType] (
    [RecID] INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
    [TagTypeName] TEXT NOT NULL DEFAULT '',
    [SortID] TEXT NOT NULL DEFAULT '',
    [IsDefault] INTEGER NOT NULL DEFAULT 0,
    [CreateTime] TEXT NOT NULL DEFAULT '',
    [ModifyTime] TEXT NOT NULL DEFAULT ''
);

CREATE TABLE [Tag] (
    [TagID] INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
    [TagName] TEXT NOT NULL DEFAULT '',
    [TagTypeID] INTEGER NOT NULL DEFAULT 0,
    [Remark] TEXT NOT NULL DEFAULT '',
    [CreateTime] TEXT NOT NULL DEFAULT '',
    [ModifyTime] TEXT NOT NULL DEFAULT ''
);
CREATE INDEX [ix_Tag_Name] ON [Tag] ([TagName]);

CREATE TABLE [DocTag] (
    [DocTagID] INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
    [DocID] INTEGER NOT NULL,
    [TagID] INTEGER NOT NULL,
    [DateTime] TEXT NOT NULL DEFAULT '',
    [AppTypeID] INTEGER NOT NULL DEFAULT 1,
    UNIQUE ([DocID], [TagID])
);
CREATE INDEX [ix_DocTag_Tag] ON [DocTag] ([TagID]);

CREATE TABLE [TagLog] (
    [TagID] INTEGER NOT NULL,
    [ReadTime] TEXT NOT NULL DEFAULT ''
);
CREATE INDEX [ix_TagLog_Tag] ON [TagLog] ([TagID]);

CREATE TABLE [Mark] (
    [MarkID] INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
    [MarkName] TEXT NOT NULL DEFAULT '',
    [MarkImgID] INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE [DocMark] (
    [DocID] INTEGER NOT NULL,
    [MarkID] INTEGER NOT NULL,
    [CurrTime] TEXT NOT NULL DEFAULT '',
    UNIQUE ([DocID], [MarkID])
);
CREATE INDEX [ix_DocMark_Mark] ON [DocMark] ([MarkID]);

CREATE TABLE [Author] (
    [AuthorID] INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
    [AuthorName] TEXT NOT NULL DEFAULT ''
);

-- FileExt: the type's extensions with their dots, separated by ','. FileTypeID 1 is the
-- type of names without an extension; the AttType 6 row collects unknown extensions.
CREATE TABLE [FileType] (
    [FileTypeID] INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
    [FileExt] TEXT NOT NULL DEFAULT '',
    [IsCanOpen] INTEGER NOT NULL DEFAULT 0,
    [AttType] INTEGER NOT NULL DEFAULT 6
);

CREATE TABLE [Sys] (
    [ParamID] TEXT NOT NULL DEFAULT '',
    [ParamType] INTEGER NOT NULL DEFAULT 0,
    [ParamName] TEXT NOT NULL DEFAULT '',
    [ParamValue] TEXT NOT NULL DEFAULT '',
    UNIQUE ([ParamType], [ParamName])
);
CREATE INDEX [ix_Sys_Name] ON [Sys] ([ParamName]);

CREATE TABLE [Total] (
    [TotalType] INTEGER NOT NULL,
    [TotalName] TEXT NOT NULL,
    [TotalValue] INTEGER NOT NULL DEFAULT 0,
    UNIQUE ([TotalType], [TotalName])
);

CREATE TABLE [Fiter] (
    [sFiterPath] TEXT NOT NULL DEFAULT ''
);

CREATE TABLE [FCopyTemp] (
    [recid] INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
    [sFCopyPath] TEXT NOT NULL DEFAULT '',
    [iDocID] INTEGER NOT NULL DEFAULT 0
);

-- Kinds (AttType): 1 documents, 2 pictures, 3 sound and video, 4 archives, 5 left out of
-- the library's count, 6 everything else.
INSERT INTO [FileType] ([FileTypeID], [FileExt], [IsCanOpen], [AttType]) VALUES
    (1, '', 0, 5),
    (2, '.doc,.docx,.odt', 1, 1),
    (3, '.xls,.xlsx,.ods', 1, 1),
    (4, '.ppt,.pptx,.odp', 1, 1),
    (5, '.pdf,.txt,.rtf,.htm,.html,.xml,.csv,.md,.wps,.et,.dps', 0, 1),
    (6, '.jpg,.jpeg,.png,.gif,.bmp,.tif,.tiff,.svg,.webp', 0, 2),
    (7, '.mp3,.wav,.ogg,.flac,.wma,.mp4,.avi,.mkv,.mov,.wmv,.rmvb', 0, 3),
    (8, '.zip,.rar,.7z,.tar,.gz,.bz2,.xz,.qzp', 0, 4),
    (9, '.lnk,.url,.ini,.bak,.log', 0, 5),
    (10, '.dat', 0, 6);

INSERT INTO [TagType] ([TagTypeName], [SortID], [IsDefault], [CreateTime], [ModifyTime]) VALUES
    ('默认', '01', 1, datetime(CURRENT_TIMESTAMP, 'localtime'), datetime(CURRENT_TIMESTAMP, 'localtime')),
    ('其他', '00', 0, datetime(CURRENT_TIMESTAMP, 'localtime'), datetime(CURRENT_TIMESTAMP, 'localtime'));

-- The four built-in labels; the panels show them under their language texts, and new
-- labels are numbered after them.
INSERT INTO [Mark] ([MarkID], [MarkName], [MarkImgID]) VALUES
    (1, '撰写中', 1),
    (2, '待阅读', 2),
    (3, '重要', 3),
    (4, '紧急', 4);

INSERT INTO [Total] ([TotalType], [TotalName], [TotalValue]) VALUES
    (1, 'DocCount', 0), (2, '1', 0), (2, '2', 0), (2, '3', 0), (2, '4', 0), (2, '6', 0);

INSERT INTO [Sys] ([ParamID], [ParamType], [ParamName], [ParamValue]) VALUES
    ('037', 3, 'TagTotalDay', '30'),
    ('038', 3, 'TagAddDay', '7'),
    ('039', 3, 'TagTopRecord', '20'),
    ('051', 5, 'Threshold', '0.5'),
    ('060', 4, 'TodoUpdatePeriod', '30'),
    ('070', 1, 'LogoSmallPath', ''),
    ('071', 1, 'LogoBigPath', ''),
    ('080', 6, 'DocLimit', '5'),
    ('081', 6, 'KeyMatchRateLimit', '0.8'),
    ('082', 6, 'KeyOccurRateLimit', '0.5'),
    ('083', 6, 'LimitCount', '-1');
