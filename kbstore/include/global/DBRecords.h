#pragma once
// Records that the knowledge-library store fills. Identifiers are decimal texts.
#include <cstdint>
#include <string>
#include <vector>

// One document of a listing. DocPath is filled only by the related-document listings.
struct stDocInfo {
    std::u16string DocID;
    std::u16string DocName;
    std::u16string DocPath;
    std::u16string FolderID;
};

// One mark of a document's mark list; DocID is empty when the document lacks the mark.
struct stDocAttribInfo {
    std::u16string MarkID;
    std::u16string MarkName;
    std::u16string DocID;
    std::u16string Remark;
};

struct stFolderInfo {
    std::u16string FolderID;
    std::u16string FolderName;
    std::u16string FolderPath;
    std::u16string ParentFolderID;
    std::u16string Status;
};

// One counter of a kind of file: the kind read from TotalName, its count as text.
struct stTypeFileCountInfo {
    int AttType = 0;
    std::u16string Count;
};

struct stUserInfo {
    std::u16string ParamName;
    std::u16string ParamValue;
};

struct stTagInfo {
    int TagID = 0;
    std::u16string TagName;
};

struct stTagTypeInfo {
    int TypeID = 0;
    std::u16string TypeName;
    std::u16string SortID;
};

// One entry of the tag cloud: uses inside the use window, all reads, and the name again
// in NewTagName when the tag was created inside the creation window.
struct stTagCloudTagInfo {
    int UseCount = 0;
    int ReadCount = 0;
    int TagID = 0;
    std::u16string TagName;
    std::u16string NewTagName;
};

// A node of the tag-relation graph; the levels start equal to the counts.
struct TagList {
    int TagID = 0;
    std::u16string TagName;
    std::u16string TagTypeName;
    int Heat = 0;
    int HeatLevel = 0;
    int Association = 0;
    int AssociationLevel = 0;
};

struct TagRelation {
    int FromTagID = 0;
    int EndTagID = 0;
};

struct stMarkAllInfo {
    std::u16string MarkID;
    std::u16string MarkName;
    std::u16string MarkImgID;
};

// One mark of the catalogue for one document: Remark is the document's remark when it
// carries the mark.
struct stMarkInfo {
    std::u16string MarkID;
    std::u16string MarkName;
    std::u16string Remark;
    uint8_t Carried = 0;
};

// MarkCount is empty when no document counts.
struct stMarkCountInfo {
    std::u16string MarkName;
    std::u16string MarkID;
    std::u16string MarkCount;
};

struct stAuthorInfo {
    int AuthorID = 0;
    std::u16string AuthorName;
    std::u16string DocAuthorID;
};

// An excluded path of the side file with its kind of exclusion.
struct stFiterInfo {
    std::u16string Path;
    int FiterType = 0;
};

// The last copy of a file into the library: its new and old full paths.
struct stFCopyInfo {
    std::u16string New;
    std::u16string Old;
};

// A keyword of a tag.
struct STStatistics {
    int TagID = 0;
    int KeyID = 0;
    std::u16string Key;
    float AveOccurRate = 0;
    float MatchRate = 0;
    std::u16string Source;
};

// An active keyword of a tag model.
struct CSmartKeyInfo {
    int KeyID = 0;
    double MatchRate = 0;
    double AveOccurRate = 0;
};

// A tag model for automatic tagging: the tag, its whole name and its active keywords.
struct CSmartTagInfo {
    int TagID = 0;
    std::u16string TagName;
    int KeyCount = 0;
    std::vector<CSmartKeyInfo> Keys;
};

// A word of one document.
struct CDocWord {
    int Reserved = 0;
    int WordID = 0;
    double OccurRate = 0;
};

// One search hit: AppID 1 file (with its path), 2 site, 0 when the document is gone.
struct stSearchRst {
    int AppID = 0;
    std::u16string DocID;
    std::u16string DocName;
    std::u16string Path;
};

// A site favourite: title in DocName, URL in qzpDocName (the score text in ranked lists),
// its site type in FolderID.
struct stSiteInfo {
    int DocID = 0;
    std::u16string DocName;
    std::u16string qzpDocName;
    int FolderID = 0;
};

struct stSiteTypeInfo {
    int FolderID = 0;
    std::u16string FolderName;
    int ParentFolderID = 0;
    std::u16string Reserved;
};
