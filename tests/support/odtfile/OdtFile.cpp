/*
 * Builds a minimal text document as a zip package and reads single entries back out of one.
 * WriteOdt hands each part to AddEntry, which only registers it with the archive; the file is
 * written when the archive is closed. Any failure before that discards the archive.
 */
#include "odtfile/OdtFile.h"

#include <zip.h>

#include <cstring>

namespace odtfile {
namespace {

const char kManifest[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.2\">"
    "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>"
    "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
    "</manifest:manifest>";

bool AddEntry(zip_t* z, const char* name, const QByteArray& data, bool store) {
    // libzip reads the buffer only at zip_close, when data may be gone, so it gets a copy. The
    // last argument of zip_source_buffer makes it release that copy with free, hence malloc.
    void* copy = std::malloc(size_t(data.size()));
    if (!copy) return false;
    std::memcpy(copy, data.constData(), size_t(data.size()));
    zip_source_t* src = zip_source_buffer(z, copy, zip_uint64_t(data.size()), 1);
    if (!src) {
        std::free(copy);
        return false;
    }
    const zip_int64_t i = zip_file_add(z, name, src, ZIP_FL_OVERWRITE);
    if (i < 0) {
        // A successful zip_file_add takes over the source; after a failure it is still ours to
        // free.
        zip_source_free(src);
        return false;
    }
    if (store) zip_set_file_compression(z, zip_uint64_t(i), ZIP_CM_STORE, 0);
    return true;
}

}  // namespace

bool WriteOdt(const QString& path, const QString& paragraph) {
    const QByteArray content =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\">"
        "<office:body><office:text><text:p>" +
        paragraph.toHtmlEscaped().toUtf8() + "</text:p></office:text></office:body></office:document-content>";
    int err = 0;
    zip_t* z = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) return false;
    // The package format wants mimetype first and uncompressed, so that the type can be read at a
    // fixed place in the file.
    const bool ok = AddEntry(z, "mimetype", "application/vnd.oasis.opendocument.text", true) &&
                    AddEntry(z, "content.xml", content, false) && AddEntry(z, "META-INF/manifest.xml", kManifest, false);
    if (!ok) {
        zip_discard(z);
        return false;
    }
    // Writing happens here, so errors such as a full disk show up only now.
    return zip_close(z) == 0;
}

QByteArray ReadEntry(const QString& path, const char* name) {
    int err = 0;
    zip_t* z = zip_open(path.toUtf8().constData(), ZIP_RDONLY, &err);
    if (!z) return {};
    QByteArray out;
    if (zip_file_t* f = zip_fopen(z, name, 0)) {
        char buf[4096];
        zip_int64_t n;
        while ((n = zip_fread(f, buf, sizeof buf)) > 0) out.append(buf, int(n));
        zip_fclose(f);
    }
    zip_discard(z);
    return out;
}

}  // namespace odtfile
