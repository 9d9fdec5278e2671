-- Template of the messages database "im_msg.db" of the IM store.
-- Column names are written in brackets: the store's schema checks look for them that way.
-- The tables that the store's checks create when missing (WaitMsg, RecentList,
-- temp_group_info, index uix_res_msg_toid) are declared here exactly as the checks declare
-- them, so that the checks find a fresh template up to date.

-- Message history; uid increases and is never reused.
CREATE TABLE [res_msg] (
    [uid] INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
    [fromid] VARCHAR(40) Default '',
    [toid] VARCHAR(40) Default '',
    [datetime] VARCHAR(20) Default '',
    [message] TEXT Default '',
    [fontface] VARCHAR(64) Default '',
    [fontsize] INTEGER Default 10,
    [fontcolor] INTEGER Default 0,
    [fontflag] INTEGER Default 0,
    [type] INTEGER Default 1,
    [topictitle] VARCHAR(300) Default '',
    [fromname] VARCHAR(300) Default ''
);
CREATE INDEX [uix_res_msg_toid] ON [res_msg] ([toid]);

-- Incoming packets not opened yet, with the sign-in number they arrived under.
CREATE TABLE [WaitMsg] ([msgid] INTEGER PRIMARY KEY NOT NULL, [msgtype] INTEGER NOT NULL, [msg] NVARCHAR(1024) NOT NULL, [loginid] INTEGER NOT NULL);

-- Recent conversations: one row per partner (id or text) and kind.
CREATE TABLE [RecentList] ([Toid] VARCHAR(40) NOT NULL, [type] INTEGER NOT NULL, [datetime] VARCHAR(20) NOT NULL, PRIMARY KEY ([Toid], [type]));

-- Temporary groups and their members.
CREATE TABLE [temp_group_info] ([groupid] int not null, [groupname] varchar(200) not null, [updatetime] int not null default 0, PRIMARY KEY ([groupid]));
CREATE TABLE [temp_group_member] (
    [groupid] INTEGER NOT NULL,
    [userid] INTEGER NOT NULL,
    [Type] INTEGER Default 0,
    [IsShield] INTEGER Default 0,
    UNIQUE ([groupid], [userid], [Type])
);

-- Common contacts: named groups and their members (a member may be stored twice).
CREATE TABLE [CommonContacts] (
    [GroupID] INTEGER PRIMARY KEY NOT NULL,
    [GroupName] VARCHAR(200) Default ''
);
CREATE TABLE [CommonContactsMember] (
    [GroupID] INTEGER NOT NULL,
    [Type] INTEGER NOT NULL,
    [PKeyID] INTEGER NOT NULL
);
CREATE INDEX [ix_CommonContactsMember_GroupID] ON [CommonContactsMember] ([GroupID]);
