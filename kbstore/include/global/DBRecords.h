#pragma once
// Records that the knowledge-library store fills. Identifiers are decimal texts.
#include <string>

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
