-- Template of the knowledge-library database "Freq.db": the word dictionary, the words
-- of each document and the keywords learnt per tag.
CREATE TABLE [DictWord] (
    [WordID] INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
    [WordName] TEXT NOT NULL DEFAULT '',
    [IsSpecWord] INTEGER NOT NULL DEFAULT 0,
    UNIQUE ([WordName])
);

CREATE TABLE [DocWord] (
    [DocID] INTEGER NOT NULL,
    [WordID] INTEGER NOT NULL,
    [OccurRate] REAL NOT NULL DEFAULT 0,
    UNIQUE ([DocID], [WordID])
);
CREATE INDEX [ix_DocWord_Word] ON [DocWord] ([WordID]);

-- KeyStatus: 1 candidate keyword, 0 accepted keyword of the tag.
CREATE TABLE [Statistics] (
    [TagID] INTEGER NOT NULL,
    [KeyID] INTEGER NOT NULL,
    [KeyAveOccurRate] REAL NOT NULL DEFAULT 0,
    [KeyMatchRate] REAL NOT NULL DEFAULT 0,
    [KeySource] TEXT NOT NULL DEFAULT '',
    [KeyStatus] INTEGER NOT NULL DEFAULT 1,
    UNIQUE ([TagID], [KeyID])
);
