/*
 * Holds the decisions about sites and types that need no widget: which drops are allowed, how fast
 * a drag scrolls, and whether an edited, new or captured entry may be stored. The checks ask the
 * store and answer with a message key plus the field to focus; an empty Refusal means accepted.
 * StoreCapture is the one function here that writes, after its own checks pass.
 */
#include "sitemarks/SiteRules.h"

#include <QString>

#include "global/DBProcess.h"
#include "kbshared/PanelItems.h"

namespace sitemarks {

namespace {
// Gives 0 for empty or non-digit text and for more than nine digits; 999999999 still fits a 32-bit
// int, so the sum cannot overflow.
int Number(const std::u16string& id) {
    if (id.empty() || id.size() > 9) return 0;
    int n = 0;
    for (char16_t c : id) {
        if (c < u'0' || c > u'9') return 0;
        n = n * 10 + (c - u'0');
    }
    return n;
}
}  // namespace

int ClassifyDrop(std::u16string_view source, std::u16string_view target, bool targetInSource) {
    // A target inside the dragged branch is refused, since a type would become its own ancestor.
    if (target.empty() || targetInSource) return kNoDrop;
    if (source == u"Site") {
        if (target == u"SiteType") return kSiteIntoType;
        if (target == u"SiteRoot") return kSiteToRoot;
    } else if (source == u"SiteType") {
        if (target == u"SiteType") return kTypeUnderType;
        if (target == u"SiteRoot") return kTypeToTop;
    }
    return kNoDrop;
}

int ScrollDivisor(int pixelsBeyondBand) {
    // Every 20 pixels lower the divisor by one: 45 pixels give 45 / 20 = 2, so 4; 100 or more give
    // 1. It must not reach 0, being used as a modulus.
    int distance = pixelsBeyondBand < 0 ? 0 : pixelsBeyondBand / 20;
    return distance < 6 ? 6 - distance : 1;
}

bool IsInternetUrl(std::u16string_view url) {
    return kbshared::IsOpenableSiteAddress(QString::fromUtf16(url.data(), static_cast<qsizetype>(url.size())));
}

Refusal CheckSiteEdit(CDBProcess& store, const std::u16string& name, const std::u16string& url,
                      const std::u16string& urlAtOpen) {
    if (!IsInternetUrl(url)) return {"sitemarks.msg.unvalidaddr", Focus::Url};
    if (name.empty()) return {"sitemarks.msg.siteempty", Focus::Name};
    // An unchanged address finds the record being edited, so it is no duplicate.
    if (store.IsExistsSiteByUrl(url) == 0 || url == urlAtOpen) return {};
    return {"sitemarks.msg.urlexists", Focus::Url};
}

Refusal CheckNewType(CDBProcess& store, const std::u16string& name, const std::u16string& parentId) {
    if (name.empty()) return {"sitemarks.msg.typenoempty", Focus::Name};
    if (store.IsExistsSiteTypeName(name, Number(parentId)) > 0) return {"sitemarks.msg.typeexists", Focus::Name};
    return {};
}

CaptureResult StoreCapture(CDBProcess& store, const CaptureInput& in, Refusal& refusal, std::u16string* siteId) {
    refusal = {};
    if ((in.title.empty() && in.url.empty()) || in.url == u"http://") return CaptureResult::Nothing;
    if (!IsInternetUrl(in.url)) {
        refusal = {"sitemarks.msg.unvalidaddr", Focus::Url};
        return CaptureResult::Refused;
    }
    if (in.title.empty()) {
        refusal = {"sitemarks.msg.siteempty", Focus::Name};
        return CaptureResult::Refused;
    }
    const std::u16string type = in.typeId.empty() ? u"0" : in.typeId;
    // A known address updates its record instead of adding a second one.
    int existing = store.IsExistsSiteByUrl(in.url);
    int id = 0;
    if (existing == 0) {
        id = Number(store.AddSite(in.title, in.url, type, 1, 0, 1));
    } else {
        id = existing;
        auto text = [](int n) {
            std::string s = std::to_string(n);
            return std::u16string(s.begin(), s.end());
        };
        store.EditSite(text(id), in.title, in.url, type, u"0");
    }
    if (id <= 0) {
        refusal = {"sitemarks.msg.unvalidaddr", Focus::Url};
        return CaptureResult::Refused;
    }
    store.SaveDocContent(id, in.title + u" " + in.url + u" " + in.content, u"");
    if (siteId) {
        std::string s = std::to_string(id);
        siteId->assign(s.begin(), s.end());
    }
    return CaptureResult::Stored;
}

std::u16string CaptureField(const char16_t* text, bool cut) {
    if (!text) return {};
    std::u16string copy(text);
    if (cut && copy.size() > kMaxCaptureField) copy.resize(kMaxCaptureField);
    return copy;
}

}  // namespace sitemarks
