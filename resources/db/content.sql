-- Template of the knowledge-library database "content.db": the searchable text of each
-- document, keyed by the DocID of qz.db.
CREATE TABLE [DocContent] (
    [DocID] INTEGER PRIMARY KEY NOT NULL,
    [DocName] TEXT NOT NULL DEFAULT '',
    [Content] TEXT DEFAULT '',
    [Md5] TEXT DEFAULT '',
    [CreateTime] TEXT DEFAULT '',
    [ModifyTime] TEXT DEFAULT '',
    [SegnTime] TEXT DEFAULT '',
    [TagList] TEXT DEFAULT '',
    [Remark] TEXT DEFAULT ''
);
