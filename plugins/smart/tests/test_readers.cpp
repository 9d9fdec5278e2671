// Office packages and MHT archives written by the tests, read back as text.
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "ImStoreFixture.h"
#include "httppeers/HttpPeers.h"
#include "qzbase/HttpRequest.h"
#include "LegacyOffice.h"
#include "OfficeReader.h"
#include "Readers.h"
#include "qzbase/QZText.h"

namespace {

// The readers return UTF-16; as UTF-8 the text can be compared with the narrow literals in the
// tests.
std::string N(const std::u16string& t) {
    return QZ_Base::UnicodeToUtf8(t);
}

// A zip of these entries (kept in memory by libzip until closed).
void WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    int error = 0;
    // ZIP_TRUNCATE drops the content of an existing file, so a package holds just the entries
    // given.
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, data] : entries) {
        // The final 0 tells libzip not to free the buffer. It is read as late as zip_close, so
        // entries must stay alive until then, which the caller's reference ensures.
        zip_source_t* src = zip_source_buffer(zip, data.data(), data.size(), 0);
        ASSERT_GE(zip_file_add(zip, name.c_str(), src, ZIP_FL_OVERWRITE), 0);
    }
    // The package is compressed and written here, so a full disk or a bad path can surface this
    // late.
    ASSERT_EQ(zip_close(zip), 0);
}

// Left open on purpose: each user appends its Relationship elements and the closing tag.
const char* kRels = R"(<?xml version="1.0"?><Relationships xmlns="r">)";

class SmartPackages : public ::testing::Test {
protected:
    imstore::TempFolder temp;
    std::string Path(const char* name) { return temp.Path() + "/" + name; }
    // ReadDocument gets the type that GetDocType finds for the same path, so each read exercises
    // both.
    std::string Read(const std::string& path) {
        return N(smart::ReadDocument(QZ_Base::Utf8ToUnicode(path), smart::GetDocType(QZ_Base::Utf8ToUnicode(path))));
    }
};

}  // namespace

TEST_F(SmartPackages, WordSheetsAndSlides) {
    // The two runs of the first paragraph join without a gap into 知识管理, and each paragraph ends
    // with a newline. The trailing blank of the second one is kept.
    WriteZip(Path("a.docx"), {{"word/document.xml",
                               R"(<w:document xmlns:w="w"><w:body><w:p><w:r><w:t>知识</w:t></w:r><w:r><w:t>管理</w:t></w:r></w:p>)"
                               R"(<w:p><w:r><w:t xml:space="preserve">second </w:t></w:r></w:p></w:body></w:document>)"}});
    EXPECT_EQ(Read(Path("a.docx")), "知识管理\nsecond \n");

    // The workbook lists rId2 before rId1, so sheet2.xml comes first in the text whatever the file
    // names say. Each cell is followed by a tab and each row by a newline. A cell of type s holds
    // an index into the shared strings: 1 picks the second si, whose runs "sh" and "ared1" join to
    // "shared1", while the untyped 42 is taken as it stands.
    WriteZip(Path("b.xlsx"),
             {{"xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet name="B" r:id="rId2"/><sheet name="A" r:id="rId1"/></sheets></workbook>)"},
              {"xl/_rels/workbook.xml.rels", std::string(kRels) + R"(<Relationship Id="rId1" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Target="worksheets/sheet2.xml"/></Relationships>)"},
              {"xl/sharedStrings.xml", R"(<sst><si><t>shared0</t></si><si><r><t>sh</t></r><r><t>ared1</t></r></si></sst>)"},
              {"xl/worksheets/sheet1.xml", R"(<worksheet><sheetData><row><c t="s"><v>1</v></c><c><v>42</v></c></row></sheetData></worksheet>)"},
              {"xl/worksheets/sheet2.xml", R"(<worksheet><sheetData><row><c t="inlineStr"><is><t>inline</t></is></c><c t="s"><v>0</v></c></row></sheetData></worksheet>)"}});
    EXPECT_EQ(Read(Path("b.xlsx")), "inline\tshared0\t\nshared1\t42\t\n");

    // Slides follow the order of sldIdLst, not their file names: rId7 leads to slide2.xml, so
    // "two" precedes "one".
    WriteZip(Path("c.pptx"),
             {{"ppt/presentation.xml", R"(<p:presentation xmlns:p="p" xmlns:r="r"><p:sldIdLst><p:sldId r:id="rId7"/><p:sldId r:id="rId3"/></p:sldIdLst></p:presentation>)"},
              {"ppt/_rels/presentation.xml.rels", std::string(kRels) + R"(<Relationship Id="rId3" Target="slides/slide1.xml"/><Relationship Id="rId7" Target="slides/slide2.xml"/></Relationships>)"},
              {"ppt/slides/slide1.xml", R"(<p:sld xmlns:p="p" xmlns:a="a"><a:p><a:r><a:t>one</a:t></a:r></a:p></p:sld>)"},
              {"ppt/slides/slide2.xml", R"(<p:sld xmlns:p="p" xmlns:a="a"><a:p><a:r><a:t>two</a:t></a:r></a:p></p:sld>)"}});
    EXPECT_EQ(Read(Path("c.pptx")), "two\none\n");
}

TEST_F(SmartPackages, BrokenAndOversizedPackagesGiveNoText) {
    WriteZip(Path("ok.docx"), {{"word/document.xml", R"(<w:document xmlns:w="w"><w:p><w:t>x</w:t></w:p></w:document>)"}});
    std::string bytes;
    {
        std::ifstream in(Path("ok.docx"), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    { std::ofstream(Path("cut.docx"), std::ios::binary) << bytes.substr(0, bytes.size() / 2); }
    // A zip keeps its central directory and end record at the end, so the first half alone cannot
    // be opened as a package.
    EXPECT_EQ(Read(Path("cut.docx")), "");
    // More inflated bytes than the cap.
    std::string huge((64u << 20) + 1, ' ');
    // (64 << 20) + 1 is 67,108,865 bytes, one more than 64 MiB. Blanks deflate to very little, so
    // the size of the file on disk gives no hint of this.
    WriteZip(Path("huge.docx"), {{"word/document.xml", huge}});
    EXPECT_EQ(Read(Path("huge.docx")), "");
    std::vector<std::pair<std::string, std::string>> many;
    for (int i = 0; i < 10000; ++i) many.push_back({"e" + std::to_string(i), "x"});
    // The document part is well formed and brings the count to 10000 + 1 = 10001, so it is the
    // number of entries that leaves the text empty.
    many.push_back({"word/document.xml", R"(<w:document xmlns:w="w"><w:p><w:t>x</w:t></w:p></w:document>)"});
    WriteZip(Path("many.docx"), many);
    EXPECT_EQ(Read(Path("many.docx")), "");
    EXPECT_EQ(Read(Path("missing.docx")), "");
}

TEST(SmartMht, RootPartChosenAndDecoded) {
    // Two bytes per character in GBK, each written as = and two hex digits.
    const std::string gbkQp = "=D6=AA=CA=B6";  // 知识
    // The first case needs two decodings, quoted-printable to bytes and then the declared charset
    // to text, before the tags are dropped. In the second, start matches the Content-ID of the
    // second part, so the earlier HTML part is passed over. An archive without an HTML part, or
    // input that is no MIME at all, gives empty text.
    struct Case {
        const char* name;
        std::string archive;
        std::string text;
    } cases[] = {
        {"GBK quoted-printable root",
         "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"B\"\r\n\r\n--B\r\n"
         "Content-Type: text/html; charset=\"gb2312\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
         "<html><body><b>" + gbkQp + "</b> page</body></html>\r\n--B--\r\n",
         "知识 page"},
        {"start names the root",
         "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"B\"; start=\"<root@x>\"\r\n\r\n--B\r\n"
         "Content-Type: text/html\r\n\r\n<p>first</p>\r\n--B\r\nContent-Type: text/html; charset=utf-8\r\n"
         "Content-ID: <root@x>\r\n\r\n<p>root</p>\r\n--B--\r\n",
         "root"},
        {"no html",
         "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"B\"\r\n\r\n--B\r\n"
         "Content-Type: image/png\r\n\r\nxx\r\n--B--\r\n",
         ""},
        {"not MIME", "garbage", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(N(smart::MhtText(c.archive)), c.text) << c.name;
}

TEST(SmartPages, PagesOnALoopbackServer) {
    // The code page is shared by the whole process, so the old value is kept and put back at the
    // end.
    const std::string previous = QZ_Base::GetAnsiCodePage();
    QZ_Base::SetAnsiCodePage("GBK");
    tagHttpTimeouts quick;
    // Bounds the wait for /hang to about 300 ms.
    quick.receiveMs = 300;
    QZ_Base::SetHttpTimeouts(quick);
    qz::testpeers::LoopbackHttpServer server([](const qz::testpeers::HttpMessage& m) {
        qz::testpeers::HttpReply reply;
        // The HTML names no charset. D6 D0 is not valid UTF-8, since D0 cannot continue a sequence
        // begun by D6, while /utf8 is read under the same GBK setting; both have to come out
        // right.
        if (m.target == "/gbk") reply.body = "<html><body><b>\xD6\xD0\xCE\xC4</b> page</body></html>";  // 中文
        if (m.target == "/utf8") reply.body = "<p>知识</p>";
        // The body holds text, so an empty result shows that the status is what counts.
        if (m.target == "/missing") reply.status = 404, reply.body = "<p>not found</p>";
        // One byte over the limit yields nothing, not a shortened text, while /edge at exactly the
        // limit is read whole.
        if (m.target == "/big") reply.body = std::string(smart::kMaxPageBytes + 1, 'x');
        if (m.target == "/edge") reply.body = std::string(smart::kMaxPageBytes, 'y');
        if (m.target == "/hang") reply.hang = true;
        return reply;
    });
    ASSERT_TRUE(server.Start());
    auto page = [&](const char* path) { return N(smart::ReadSitePage(QZ_Base::Utf8ToUnicode(server.Url(path)))); };
    EXPECT_EQ(page("/gbk"), "中文 page");
    EXPECT_EQ(page("/utf8"), "知识");
    EXPECT_EQ(page("/missing"), "");
    EXPECT_EQ(page("/big"), "");
    EXPECT_EQ(page("/edge").size(), smart::kMaxPageBytes);
    EXPECT_EQ(page("/hang"), "");
    // A scheme other than HTTP gives empty text.
    EXPECT_EQ(N(smart::ReadSitePage(u"ftp://127.0.0.1/x")), "");
    QZ_Base::SetHttpTimeouts(tagHttpTimeouts{});
    QZ_Base::SetAnsiCodePage(previous);
}

namespace {

// A one-page PDF showing `text` in Helvetica, with a correct cross-reference table.
std::string MakePdf(const std::string& text) {
    // The text goes into a PDF string literal as it is, so it must not hold a backslash or an
    // unbalanced parenthesis. Position 72, 720 is 72 points from the left and from the top of the
    // 792 point high page.
    std::string stream = "BT /F1 12 Tf 72 720 Td (" + text + ") Tj ET";
    // An object's number is its position here plus one, and references such as "3 0 R" rely on it;
    // reordering the list means renumbering them.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it points at the object's first byte. The first
        // is 9, the length of the header line with its newline.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = pdf.size();
    // The table has one entry more than there are objects, 5 + 1 = 6, because entry 0 heads the
    // list of free objects.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
        // A cross-reference entry must be exactly 20 bytes, so the blank before the newline
        // counts: 10 + 1 + 5 + 1 + 1 + 1 + 1. Offset 9 gives "0000000009 00000 n ".
        snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

}  // namespace

TEST_F(SmartPackages, PdfTextInMemory) {
    { std::ofstream(Path("a.pdf"), std::ios::binary) << MakePdf("Zephyr tagging notes"); }
    // Searched for, not compared, as the extraction may add line or page breaks around the text.
    EXPECT_NE(Read(Path("a.pdf")).find("Zephyr tagging notes"), std::string::npos);
    { std::ofstream(Path("bad.pdf"), std::ios::binary) << "%PDF-1.4 broken"; }
    EXPECT_EQ(Read(Path("bad.pdf")), "");
    EXPECT_EQ(Read(Path("none.pdf")), "");
    // Nothing written beside the file.
    size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(temp.Path())) files += e.path().extension() == ".txt";
    EXPECT_EQ(files, 0u);
}

TEST_F(SmartPackages, LegacyFilesThroughAConverter) {
    // A stand-in for the converter: copies a prepared package to the out folder under the
    // source's stem, or hangs.
    WriteZip(Path("ready.docx"), {{"word/document.xml", R"(<w:document xmlns:w="w"><w:p><w:t>converted</w:t></w:p></w:document>)"}});
    const std::string convert = Path("convert.sh");
    {
        // The block closes the script before it is run; a file still open for writing cannot be
        // executed on Linux.
        std::ofstream script(convert);
        // The loop leaves the last argument, the source, in last, and the seventh is the out
        // folder, so the script depends on the order of the arguments the reader passes. For
        // old.doc the stem is old and the result old.docx.
        script << "#!/bin/sh\n"
                  "for a; do last=$a; done\n"
                  "out=$7\nmkdir -p \"$out\"\n"
                  "stem=$(basename \"$last\"); stem=${stem%.*}\n"
                  "cp '" << Path("ready.docx") << "' \"$out/$stem.docx\"\n";
    }
    // exec puts sleep in place of the shell under the same process id, so the id written to the
    // pid file is that of the process the reader has to end.
    const std::string hang = Path("hang.sh");
    { std::ofstream(hang) << "#!/bin/sh\necho $$ > '" << Path("pid") << "'\nexec sleep 1000\n"; }
    // Files made by ofstream are not executable, and the reader could not start them.
    std::filesystem::permissions(convert, std::filesystem::perms::owner_all);
    std::filesystem::permissions(hang, std::filesystem::perms::owner_all);
    { std::ofstream(Path("old.doc")) << "binary"; }

    // rfind with position 0 is a prefix test. The count is compared with the one taken before the
    // conversions, since other processes may have such folders in the shared temp directory.
    auto privateFolders = [] {
        int n = 0;
        for (auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
            n += e.path().filename().string().rfind("qz-smart-", 0) == 0;
        return n;
    };
    const int before = privateFolders();
    smart::SetOfficeProgram(convert);
    EXPECT_EQ(Read(Path("old.doc")), "converted\n");

    smart::SetOfficeProgram(Path("missing-soffice"));
    EXPECT_EQ(Read(Path("old.doc")), "");

    smart::SetOfficeProgram(hang);
    smart::SetConversionLimit(200);
    EXPECT_EQ(Read(Path("old.doc")), "");
    std::string pid;
    { std::ifstream(Path("pid")) >> pid; }
    // Proves that the script did start. With an empty id the next check would look at /proc/
    // itself, which exists.
    ASSERT_FALSE(pid.empty());
    // A killed child that was not waited for would keep its /proc entry as a zombie.
    EXPECT_FALSE(std::filesystem::exists("/proc/" + pid));  // killed and reaped
    // Covers three endings at once: a conversion that worked, a program that could not start and
    // one that was stopped.
    EXPECT_EQ(privateFolders(), before);
    smart::SetConversionLimit(60000);
    smart::SetOfficeProgram("");
}
