-- Template of the structure database "structural.db" of the IM store: the organisation,
-- work groups, download time stamps, knowledge scenes, application index and notices.
-- Column names are written in brackets: the store's schema checks look for them that way.
-- RvsScene is declared exactly as the store's check declares it.

-- Users. The password column only ever holds the empty text: passwords stay in memory.
-- New rows are active (state 1), as the searches need; visibility is computed later.
CREATE TABLE [user_info] (
    [userid] INTEGER PRIMARY KEY NOT NULL,
    [account] VARCHAR(100) Default '',
    [password] VARCHAR(100) Default '' CHECK ([password] = ''),
    [realname] VARCHAR(100) Default '',
    [sex] INTEGER Default 0,
    [telephone] VARCHAR(50) Default '',
    [mobile] VARCHAR(50) Default '',
    [email] VARCHAR(100) Default '',
    [position] VARCHAR(100) Default '',
    [picture] VARCHAR(260) Default '',
    [signature] VARCHAR(500) Default '',
    [status] INTEGER Default 4,
    [state] INTEGER Default 1,
    [shortno] VARCHAR(50) Default '',
    [userkey] VARCHAR(100) Default '',
    [domainid] VARCHAR(50) Default '',
    [updatetime] INTEGER Default 0,
    [birthday] INTEGER Default 0,
    [nativeplace] VARCHAR(100) Default '',
    [homepage] VARCHAR(260) Default '',
    [updatelevel1] INTEGER Default 0,
    [updatelevel2] INTEGER Default 0,
    [updatelevel3] INTEGER Default 0,
    [visible] INTEGER Default 0,
    [role] NUMERIC Default '5',
    [pinyinname] TEXT Default ''
);
CREATE INDEX [ix_user_info_mobile] ON [user_info] ([mobile]);

-- Departments: plain, mirrors (virtualflag 1) and group-backed (virtualflag 2).
CREATE TABLE [department_info] (
    [departmentid] INTEGER PRIMARY KEY NOT NULL,
    [departmentname] VARCHAR(200) Default '',
    [parentid] INTEGER Default 0,
    [sortid] INTEGER Default 0,
    [virtualflag] INTEGER Default 0,
    [realdepartmentid] INTEGER Default 0,
    [state] INTEGER Default 1,
    [address] VARCHAR(260) Default '',
    [postalcode] VARCHAR(20) Default '',
    [fax] VARCHAR(50) Default '',
    [updatetime] INTEGER Default 0
);
CREATE INDEX [ix_department_info_parentid] ON [department_info] ([parentid]);
CREATE INDEX [ix_department_info_realdepartmentid] ON [department_info] ([realdepartmentid]);

-- Copies of the department rows named as roots, in department_info's column order
-- (copied whole; the store keeps one copy per department).
CREATE TABLE [department_root] (
    [departmentid] INTEGER NOT NULL,
    [departmentname] VARCHAR(200) Default '',
    [parentid] INTEGER Default 0,
    [sortid] INTEGER Default 0,
    [virtualflag] INTEGER Default 0,
    [realdepartmentid] INTEGER Default 0,
    [state] INTEGER Default 1,
    [address] VARCHAR(260) Default '',
    [postalcode] VARCHAR(20) Default '',
    [fax] VARCHAR(50) Default '',
    [updatetime] INTEGER Default 0
);

-- Memberships; a user's default department is the row with isdefault 1.
CREATE TABLE [department_member] (
    [departmentid] INTEGER NOT NULL,
    [userid] INTEGER NOT NULL,
    [sortid] INTEGER Default 0,
    [isdefault] INTEGER Default 0,
    [state] INTEGER Default 1,
    PRIMARY KEY ([departmentid], [userid], [isdefault])
);
CREATE INDEX [ix_department_member_userid] ON [department_member] ([userid]);

-- Department departmentid may see department visibledepartmentid.
CREATE TABLE [department_relationship] (
    [departmentid] INTEGER NOT NULL,
    [visibledepartmentid] INTEGER NOT NULL,
    [updatetime] INTEGER Default 0,
    [state] INTEGER Default 1,
    PRIMARY KEY ([departmentid], [visibledepartmentid])
);
CREATE INDEX [ix_department_relationship_visible] ON [department_relationship] ([visibledepartmentid]);

-- Work groups and their members (Type 0 a user, 1 a member that is not a user).
CREATE TABLE [group_info] (
    [groupid] INTEGER PRIMARY KEY NOT NULL,
    [groupname] VARCHAR(200) Default '',
    [groupcreator] INTEGER Default 0,
    [groupusername] VARCHAR(100) Default '',
    [grouptype] INTEGER Default 0,
    [groupbulletin] TEXT Default '',
    [groupmemo] TEXT Default '',
    [groupmode] INTEGER Default 0,
    [domainid] INTEGER Default 0,
    [createtime] INTEGER Default 0,
    [updatetime] INTEGER Default 0,
    [state] INTEGER Default 1,
    [IsShield] INTEGER Default 0
);
CREATE TABLE [group_member] (
    [id] INTEGER PRIMARY KEY NOT NULL,
    [groupid] INTEGER NOT NULL,
    [userid] INTEGER NOT NULL,
    [userrole] VARCHAR(20) Default '',
    [updatetime] INTEGER Default 0,
    [Type] INTEGER Default 0,
    [state] INTEGER Default 1,
    UNIQUE ([groupid], [userid], [Type])
);
CREATE INDEX [ix_group_member_userid] ON [group_member] ([userid]);

-- Download time stamps, one row per kind of download.
CREATE TABLE [update_info] (
    [updateid] INTEGER NOT NULL,
    [updatetype] INTEGER NOT NULL,
    [updatetime] INTEGER Default 0,
    PRIMARY KEY ([updateid], [updatetype])
);

-- Knowledge scenes.
CREATE TABLE [RvsScene] ([SceneCode] VARCHAR(40) NOT NULL, [SceneName] NVARCHAR(40) DEFAULT '', [CaptionMatch] NVARCHAR(200) DEFAULT '', [UrlMatch] NVARCHAR(1024) DEFAULT '', [AppNameMatch] NVARCHAR(200) DEFAULT '', PRIMARY KEY ([SceneCode]));

-- Enterprise application index; cIsHide and cSortID belong to the user.
CREATE TABLE [EnterpriseIndex] (
    [id] INTEGER PRIMARY KEY NOT NULL,
    [indexname] VARCHAR(200) Default '',
    [type] INTEGER Default 0,
    [origin] INTEGER Default 0,
    [img] VARCHAR(260) Default '',
    [url] VARCHAR(1024) Default '',
    [homepage] VARCHAR(1024) Default '',
    [sortid] INTEGER Default 0,
    [updatetime] INTEGER Default 0,
    [valid] INTEGER Default 1,
    [cIsHide] INTEGER Default 0,
    [cSortID] INTEGER Default 0,
    [IsForce] INTEGER Default 0
);
CREATE TABLE [DepartmentIndex] (
    [id] INTEGER PRIMARY KEY NOT NULL,
    [departmentid] INTEGER Default 0,
    [enterpriseindex] INTEGER Default 0,
    [updatetime] INTEGER Default 0,
    [valid] INTEGER Default 1
);
CREATE INDEX [ix_DepartmentIndex_enterpriseindex] ON [DepartmentIndex] ([enterpriseindex]);

-- Application notices and their department links.
CREATE TABLE [enterprise_notice] (
    [app_id] INTEGER PRIMARY KEY NOT NULL,
    [app_name] VARCHAR(200) Default '',
    [app_url] VARCHAR(1024) Default '',
    [home_url] VARCHAR(1024) Default '',
    [app_icon] VARCHAR(260) Default '',
    [is_auto_update] INTEGER Default 1,
    [auto_update_time] INTEGER Default 0,
    [sort_id] INTEGER Default 0,
    [state] INTEGER Default 1,
    [update_time] INTEGER Default 0
);
CREATE TABLE [department_notice] (
    [id] INTEGER PRIMARY KEY NOT NULL,
    [department_id] INTEGER Default 0,
    [app_id] INTEGER Default 0,
    [state] INTEGER Default 1,
    [update_time] INTEGER Default 0
);
