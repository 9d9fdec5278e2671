// The few libcurl functions the program calls, resolved from libcurl when the first of them
// is called: a program that makes no web request never maps libcurl and the twenty system
// libraries it brings. Each library that calls libcurl links this file; its definitions are
// hidden, so they bind inside that library only and never stand in for another's libcurl.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>

namespace {

// Each pointer takes its type by decltype from the curl.h declaration, so its signature follows
// the header. decltype does not evaluate its operand, so naming a function here makes no call and
// needs no symbol at link time.
struct Api {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_free) free = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_reset) easy_reset = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_share_init) share_init = nullptr;
    decltype(&::curl_share_setopt) share_setopt = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_perform) multi_perform = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_multi_poll) multi_poll = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_cleanup) url_cleanup = nullptr;
    decltype(&::curl_url_dup) url_dup = nullptr;
    decltype(&::curl_url_get) url_get = nullptr;
    decltype(&::curl_url_set) url_set = nullptr;
    // True only when every pointer above is bound. The wrappers test it before they call through a
    // pointer, so no null one is ever called.
    bool ok = false;
};

// F is deduced from the field passed in, so the untyped address from dlsym is cast to exactly that
// field's type. A missing symbol leaves the field null and returns false, which ends the && chain
// in Curl().
template <typename F>
bool Bind(void* lib, const char* name, F& f) {
    f = reinterpret_cast<F>(::dlsym(lib, name));
    return f != nullptr;
}

// Loaded once and kept to the process's end; all or nothing.
const Api& Curl() {
    // Starts with null pointers and ok false, which is what callers see after a failed load. The
    // lambda returns normally on failure too, so call_once counts it as done and the load is not
    // tried again. Threads that arrive during the first call wait for it to finish.
    static Api api;
    static std::once_flag once;
    std::call_once(once, [] {
        // RTLD_NOW resolves libcurl's own undefined functions here, so a broken install shows as a
        // null handle and not in the middle of a later call. RTLD_LOCAL keeps its symbols out of
        // the global lookup; they are reached through this handle.
        void* lib = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return;
        // Bound in a local copy first: if curl_multi_poll were missing, the chain would stop
        // there, a.ok would be false and the half-filled copy would be dropped.
        Api a;
        a.ok = Bind(lib, "curl_global_init", a.global_init) && Bind(lib, "curl_free", a.free) &&
               Bind(lib, "curl_slist_append", a.slist_append) && Bind(lib, "curl_slist_free_all", a.slist_free_all) &&
               Bind(lib, "curl_easy_init", a.easy_init) && Bind(lib, "curl_easy_cleanup", a.easy_cleanup) &&
               Bind(lib, "curl_easy_reset", a.easy_reset) && Bind(lib, "curl_easy_perform", a.easy_perform) &&
               Bind(lib, "curl_easy_setopt", a.easy_setopt) && Bind(lib, "curl_easy_getinfo", a.easy_getinfo) &&
               Bind(lib, "curl_easy_strerror", a.easy_strerror) && Bind(lib, "curl_share_init", a.share_init) &&
               Bind(lib, "curl_share_setopt", a.share_setopt) && Bind(lib, "curl_multi_init", a.multi_init) &&
               Bind(lib, "curl_multi_cleanup", a.multi_cleanup) &&
               Bind(lib, "curl_multi_add_handle", a.multi_add_handle) &&
               Bind(lib, "curl_multi_remove_handle", a.multi_remove_handle) &&
               Bind(lib, "curl_multi_perform", a.multi_perform) &&
               Bind(lib, "curl_multi_info_read", a.multi_info_read) && Bind(lib, "curl_multi_poll", a.multi_poll) &&
               Bind(lib, "curl_url", a.url) && Bind(lib, "curl_url_cleanup", a.url_cleanup) &&
               Bind(lib, "curl_url_dup", a.url_dup) && Bind(lib, "curl_url_get", a.url_get) &&
               Bind(lib, "curl_url_set", a.url_set);
        if (a.ok) api = a;
    });
    // Nothing writes api after call_once, so callers read it without a lock.
    return api;
}

// The one value after the option, read as the type its number range gives it (every option
// takes exactly one).
CURLcode SetOption(const Api& c, CURL* e, CURLoption option, va_list args) {
    // The option's number tells its argument type: CURLOPT_TIMEOUT (13) is read as a long,
    // CURLOPT_URL (10002) and CURLOPT_WRITEFUNCTION (20011) as pointers,
    // CURLOPT_POSTFIELDSIZE_LARGE (30120) as curl_off_t, and blobs from 40000 up as pointers
    // again. va_arg must name the type the caller passed, so a numeric option needs a long such as
    // 1L.
    const int n = static_cast<int>(option);
    if (n < CURLOPTTYPE_OBJECTPOINT) return c.easy_setopt(e, option, va_arg(args, long));
    if (n < CURLOPTTYPE_OFF_T || n >= CURLOPTTYPE_BLOB) return c.easy_setopt(e, option, va_arg(args, void*));
    return c.easy_setopt(e, option, va_arg(args, curl_off_t));
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) { return Curl().ok ? Curl().global_init(flags) : CURLE_FAILED_INIT; }

// The pointer is tested before Curl(), so freeing null does not load libcurl.
void curl_free(void* p) {
    if (p && Curl().ok) Curl().free(p);
}

// Null reports failure, as in libcurl itself; the list passed in is untouched and still the
// caller's to free.
curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    return Curl().ok ? Curl().slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    if (list && Curl().ok) Curl().slist_free_all(list);
}

CURL* curl_easy_init(void) { return Curl().ok ? Curl().easy_init() : nullptr; }

// After a failed load curl_easy_init gave null, so cleaning up that handle does nothing.
void curl_easy_cleanup(CURL* e) {
    if (e && Curl().ok) Curl().easy_cleanup(e);
}

void curl_easy_reset(CURL* e) {
    if (e && Curl().ok) Curl().easy_reset(e);
}

CURLcode curl_easy_perform(CURL* e) { return Curl().ok ? Curl().easy_perform(e) : CURLE_FAILED_INIT; }

CURLcode curl_easy_setopt(CURL* e, CURLoption option, ...) {
    // Checked before va_start, so this early return has no va_list to end.
    if (!Curl().ok) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    // C varargs cannot be passed on as they are, so SetOption takes the one value out and calls
    // libcurl with it typed.
    const CURLcode rc = SetOption(Curl(), e, option, args);
    va_end(args);
    return rc;
}

// Every item takes one pointer to where its answer goes.
CURLcode curl_easy_getinfo(CURL* e, CURLINFO info, ...) {
    if (!Curl().ok) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    void* out = va_arg(args, void*);
    va_end(args);
    return Curl().easy_getinfo(e, info, out);
}

const char* curl_easy_strerror(CURLcode rc) {
    // Without libcurl every code gets this same text, whatever rc is.
    return Curl().ok ? Curl().easy_strerror(rc) : "libcurl could not be loaded";
}

CURLSH* curl_share_init(void) { return Curl().ok ? Curl().share_init() : nullptr; }

// The data kinds to share are ints; the lock functions and the user data pointers.
CURLSHcode curl_share_setopt(CURLSH* s, CURLSHoption option, ...) {
    if (!Curl().ok) return CURLSHE_NOT_BUILT_IN;
    va_list args;
    va_start(args, option);
    CURLSHcode rc;
    // The argument must be read with the type it was passed as; taking an int as a pointer is
    // undefined.
    if (option == CURLSHOPT_SHARE || option == CURLSHOPT_UNSHARE) rc = Curl().share_setopt(s, option, va_arg(args, int));
    else rc = Curl().share_setopt(s, option, va_arg(args, void*));
    va_end(args);
    return rc;
}

CURLM* curl_multi_init(void) { return Curl().ok ? Curl().multi_init() : nullptr; }

// The same code libcurl gives for an invalid handle, which fits the null that curl_multi_init
// returned.
CURLMcode curl_multi_cleanup(CURLM* m) { return Curl().ok ? Curl().multi_cleanup(m) : CURLM_BAD_HANDLE; }

CURLMcode curl_multi_add_handle(CURLM* m, CURL* e) {
    return Curl().ok ? Curl().multi_add_handle(m, e) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM* m, CURL* e) {
    return Curl().ok ? Curl().multi_remove_handle(m, e) : CURLM_BAD_HANDLE;
}

// On a failed load *running is not written, so the result must be checked before it is read.
CURLMcode curl_multi_perform(CURLM* m, int* running) {
    return Curl().ok ? Curl().multi_perform(m, running) : CURLM_BAD_HANDLE;
}

// Null is also libcurl's answer when no message is waiting.
CURLMsg* curl_multi_info_read(CURLM* m, int* queued) {
    return Curl().ok ? Curl().multi_info_read(m, queued) : nullptr;
}

// Without libcurl this returns at once and does not wait for timeoutMs.
CURLMcode curl_multi_poll(CURLM* m, curl_waitfd* fds, unsigned int count, int timeoutMs, int* numfds) {
    return Curl().ok ? Curl().multi_poll(m, fds, count, timeoutMs, numfds) : CURLM_BAD_HANDLE;
}

CURLU* curl_url(void) { return Curl().ok ? Curl().url() : nullptr; }

void curl_url_cleanup(CURLU* u) {
    if (u && Curl().ok) Curl().url_cleanup(u);
}

CURLU* curl_url_dup(CURLU* u) { return Curl().ok ? Curl().url_dup(u) : nullptr; }

// *out is written only by libcurl; a string received there is released with curl_free.
CURLUcode curl_url_get(CURLU* u, CURLUPart part, char** out, unsigned int flags) {
    return Curl().ok ? Curl().url_get(u, part, out, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_set(CURLU* u, CURLUPart part, const char* text, unsigned int flags) {
    return Curl().ok ? Curl().url_set(u, part, text, flags) : CURLUE_OUT_OF_MEMORY;
}

}  // extern "C"
