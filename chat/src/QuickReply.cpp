/*
 * Loads reply texts from XML: ReadQuickReplies checks the file and passes its bytes to
 * ParseQuickReplies, which tests size, encoding and XML in turn, and the list is empty whenever
 * either returns false.
 */
#include "QuickReply.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <string>

#include <pugixml.hpp>

namespace chatmsg {

bool ParseQuickReplies(const QByteArray& bytes, QStringList& replies) {
    replies.clear();
    if (bytes.size() > kMaxQuickReplyBytes) return false;
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The decoded text serves only to detect invalid UTF-8; the parser works on the original
    // bytes.
    const QString decoded = utf8.decode(bytes);
    if (utf8.hasError()) return false;
    pugi::xml_document doc;
    if (!doc.load_buffer(bytes.constData(), size_t(bytes.size()), pugi::parse_default, pugi::encoding_utf8)) return false;
    try {
        const int count = int(std::min<double>(pugi::xpath_query("count(/Log/QuikReply)").evaluate_number(doc), kMaxQuickReplies));
        // XPath positions start at 1. With 130 elements the loop stops after 100.
        for (int i = 1; i <= count; ++i) {
            const std::string query = "/Log/QuikReply[" + std::to_string(i) + "]/text()";
            const pugi::xpath_node node = doc.select_node(query.c_str());
            replies.append(QString::fromUtf8(node.node().value()));
        }
    } catch (const pugi::xpath_exception&) {
        replies.clear();
        return false;
    }
    return true;
}

bool ReadQuickReplies(const QString& path, QStringList& replies) {
    replies.clear();
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kMaxQuickReplyBytes) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    // Asks for one byte beyond the limit, so a file that grew since the size check is refused
    // instead of cut short.
    return ParseQuickReplies(file.read(kMaxQuickReplyBytes + 1), replies);
}

}  // namespace chatmsg
