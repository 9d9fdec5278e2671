// The menu provider as the file manager uses it: loaded through a type module of the
// test's own from a link to a copy of the module, asked with file infos of the test's own;
// a stand-in shellmenu-cmd beside the copy reports the arguments it was started with.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gio/gio.h>
#include <glib-object.h>
// The extension header declares its entry points without C linkage for C++.
extern "C" {
#include <nautilus-extension.h>
}

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "iconpeer/IconPeer.h"
#include "shellmenu/Text.h"

namespace {

// ---- a type module that loads the module file ----

struct TestModule {
    // The parent struct comes first, so a GTypeModule pointer and a TestModule pointer hold the
    // same address; the casts in TestModuleLoad and Module() depend on that.
    GTypeModule parent;
    // Has to be set after g_object_new and before g_type_module_use, because the load function
    // opens whatever path it finds here.
    char* path;
};
struct TestModuleClass {
    GTypeModuleClass parent;
};

GType TestModuleType();

// GTypeModule calls this on first use. RTLD_NOW makes an unresolved symbol fail here, with its
// dlerror text in the test output, rather than at a later call. FALSE makes g_type_module_use
// fail, which leaves the provider null.
gboolean TestModuleLoad(GTypeModule* module) {
    auto* self = reinterpret_cast<TestModule*>(module);
    void* handle = dlopen(self->path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        ADD_FAILURE() << dlerror();
        return FALSE;
    }
    // All three entry points are looked up before the first is called, so a module that lacks one
    // registers no types at all.
    auto init = reinterpret_cast<void (*)(GTypeModule*)>(dlsym(handle, "nautilus_module_initialize"));
    if (!init || !dlsym(handle, "nautilus_module_list_types") || !dlsym(handle, "nautilus_module_shutdown"))
        return FALSE;
    init(module);
    return TRUE;
}

// The library stays mapped: the types registered by the module keep pointers to functions inside
// it.
void TestModuleUnload(GTypeModule*) {}

// Registers the type on the first call and returns the stored id afterwards; a type name can be
// registered only once per process.
GType TestModuleType() {
    static GType type = 0;
    if (!type) {
        static const GTypeInfo info = {
            sizeof(TestModuleClass),
            nullptr,
            nullptr,
            [](gpointer klass, gpointer) {
                // Class initialiser: GTypeModule leaves loading to its subclasses, so both
                // functions have to be put in place here.
                auto* c = static_cast<GTypeModuleClass*>(klass);
                c->load = TestModuleLoad;
                c->unload = TestModuleUnload;
            },
            nullptr,
            nullptr,
            sizeof(TestModule),
            0,
            nullptr,
            nullptr};
        type = g_type_register_static(G_TYPE_TYPE_MODULE, "QzTestTypeModule", &info, GTypeFlags(0));
    }
    return type;
}

// ---- file infos ----

struct TestFileInfo {
    // First for the same reason as in TestModule: the instance is reached as a GObject, a
    // NautilusFileInfo and a TestFileInfo through one address.
    GObject parent;
    // An owned reference, handed over in FileInfo() and dropped in finalize.
    GFile* location;
    gboolean directory;
    // A pointer because GObject zero-fills instance memory and runs no C++ constructor; FileInfo()
    // creates the vector and finalize deletes it.
    std::vector<std::string>* emblems;
    // Counts the calls of invalidate_extension_info. It starts at 0 through the zero-filled
    // instance.
    int invalidated;
};
struct TestFileInfoClass {
    GObjectClass parent;
};

GType TestFileInfoType() {
    static GType type = 0;
    if (!type) {
        static const GTypeInfo info = {
            sizeof(TestFileInfoClass),
            nullptr,
            nullptr,
            [](gpointer klass, gpointer) {
                // The own fields go first and the parent's finalize last, since the object must
                // not be touched after that. The parent class is found from the object's actual
                // class, which is right only as long as no type derives from this one.
                G_OBJECT_CLASS(klass)->finalize = [](GObject* object) {
                    g_clear_object(&reinterpret_cast<TestFileInfo*>(object)->location);
                    delete reinterpret_cast<TestFileInfo*>(object)->emblems;
                    G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
                };
            },
            nullptr,
            nullptr,
            sizeof(TestFileInfo),
            0,
            nullptr,
            nullptr};
        static const GInterfaceInfo iface = {
            [](gpointer i, gpointer) {
                // Fills in the interface functions that read or record something in TestFileInfo;
                // entries not set here keep what the interface itself provides.
                auto* f = static_cast<NautilusFileInfoInterface*>(i);
                // Returns a new reference, which the caller has to release; the file info keeps
                // its own.
                f->get_location = [](NautilusFileInfo* fi) {
                    return G_FILE(g_object_ref(reinterpret_cast<TestFileInfo*>(fi)->location));
                };
                f->is_directory = [](NautilusFileInfo* fi) { return reinterpret_cast<TestFileInfo*>(fi)->directory; };
                f->get_uri = [](NautilusFileInfo* fi) { return g_file_get_uri(reinterpret_cast<TestFileInfo*>(fi)->location); };
                f->add_emblem = [](NautilusFileInfo* fi, const char* name) {
                    reinterpret_cast<TestFileInfo*>(fi)->emblems->push_back(name);
                };
                f->invalidate_extension_info = [](NautilusFileInfo* fi) { ++reinterpret_cast<TestFileInfo*>(fi)->invalidated; };
            },
            nullptr, nullptr};
        type = g_type_register_static(G_TYPE_OBJECT, "QzTestFileInfo", &info, GTypeFlags(0));
        // The interface is added straight after registration, before an instance can exist, so
        // every instance can be cast to NautilusFileInfo.
        g_type_add_interface_static(type, NAUTILUS_TYPE_FILE_INFO, &iface);
    }
    return type;
}

// Takes over the reference to `location`, so a freshly made GFile can be passed directly. The
// result carries one reference, which belongs to the caller.
GObject* FileInfo(GFile* location, bool directory) {
    auto* info = reinterpret_cast<TestFileInfo*>(g_object_new(TestFileInfoType(), nullptr));
    info->location = location;
    info->directory = directory;
    info->emblems = new std::vector<std::string>;
    return G_OBJECT(info);
}

// ---- the loaded module, once per process (its type can be registered only once) ----

struct Loaded {
    std::string root, copyDir, fifo;
    // Stays null when the module could not be loaded or offers no menu provider; each test asserts
    // it before doing anything else.
    GObject* provider = nullptr;
    iconpeer::CIconPeer* peer = nullptr;
};

Loaded& Module() {
    static Loaded loaded = [] {
        Loaded l;
        std::string pattern = (std::filesystem::temp_directory_path() / "qz-nautilus-XXXXXX").string();
        // mkdtemp replaces the six X in place, so it needs the writable buffer of `pattern`.
        l.root = ::mkdtemp(pattern.data());
        // atexit takes a plain function pointer and the lambda can capture nothing, so the folder
        // name is kept in a static.
        static std::string removeAtExit = l.root;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(removeAtExit, ec);
        });
        l.copyDir = l.root + "/real";
        std::filesystem::create_directories(l.copyDir);
        std::filesystem::create_directories(l.root + "/extensions");
        std::filesystem::copy_file(QZ_NAUTILUS_MODULE, l.copyDir + "/qz-nautilus.so");
        std::filesystem::create_symlink(l.copyDir + "/qz-nautilus.so", l.root + "/extensions/qz-nautilus.so");
        // A private session bus, and the overlay peer in a runtime folder of our own, before
        // the module starts listening and asking.
        static GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
        // Puts the address of the private bus into the environment, so it has to come before the
        // first session bus connection of this process.
        g_test_dbus_up(bus);
        ::setenv("XDG_RUNTIME_DIR", l.root.c_str(), 1);
        l.peer = new iconpeer::CIconPeer(l.root);
        if (!l.peer->Start()) ADD_FAILURE() << "the overlay peer did not start";
        l.fifo = l.root + "/argv.fifo";
        ::mkfifo(l.fifo.c_str(), 0600);
        const std::string standIn = l.copyDir + "/shellmenu-cmd";
        // The script writes its own path and then each argument on a line of its own. The fixed
        // '%s\n' format prints an argument such as "/home/u/-n" unchanged. Opening the FIFO for
        // writing blocks the script until StandInArgs opens the other end.
        std::ofstream(standIn) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" << l.fifo << "'\n";
        ::chmod(standIn.c_str(), 0755);

        auto* module = reinterpret_cast<TestModule*>(g_object_new(TestModuleType(), nullptr));
        module->path = g_strdup((l.root + "/extensions/qz-nautilus.so").c_str());
        // A failed load returns with `provider` still null, which stops each test at its first
        // assertion.
        if (!g_type_module_use(G_TYPE_MODULE(module))) return l;
        const GType* types = nullptr;
        int count = 0;
        // RTLD_NOLOAD gives a handle to the library that is already mapped and never loads a
        // second copy, so the types listed are those just registered.
        auto list = reinterpret_cast<void (*)(const GType**, int*)>(
            dlsym(dlopen(module->path, RTLD_NOW | RTLD_NOLOAD), "nautilus_module_list_types"));
        list(&types, &count);
        for (int i = 0; i < count; ++i) {
            // The emblem tests cast this same object to an info provider, so the type chosen here
            // has to implement both interfaces.
            if (g_type_is_a(types[i], NAUTILUS_TYPE_MENU_PROVIDER)) l.provider = G_OBJECT(g_object_new(types[i], nullptr));
        }
        return l;
    }();
    return loaded;
}

struct Item {
    std::string name, label, tip;
};

// g_object_get hands out allocated strings, which are copied and freed here; a null property
// becomes "". The list itself is left as it was and still belongs to the caller.
std::vector<Item> Items(GList* items) {
    std::vector<Item> out;
    for (GList* i = items; i; i = i->next) {
        char *name = nullptr, *label = nullptr, *tip = nullptr;
        g_object_get(i->data, "name", &name, "label", &label, "tip", &tip, nullptr);
        out.push_back({name ? name : "", label ? label : "", tip ? tip : ""});
        g_free(name);
        g_free(label);
        g_free(tip);
    }
    return out;
}

// Consumes the references in `infos`, so each file info can be asked about once. The files are
// released before the items are returned: an item activated later has to hold by itself whatever
// it needs. An empty vector becomes a null list, which is GLib's empty list.
GList* Ask(std::vector<GObject*> infos) {
    GList* files = nullptr;
    for (GObject* o : infos) files = g_list_append(files, o);
    GList* items = nautilus_menu_provider_get_file_items(NAUTILUS_MENU_PROVIDER(Module().provider), files);
    g_list_free_full(files, g_object_unref);
    return items;
}

// What the stand-in reported; empty when it did not run within a generous bound.
std::vector<std::string> StandInArgs() {
    const int fd = ::open(Module().fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    std::string data;
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        // Waits up to 20 seconds for each piece of data. A timeout returns 0 and ends the loop;
        // when the writer has closed its end, poll returns and the read below gives 0, which ends
        // it too.
        if (::poll(&p, 1, 20000) <= 0) break;
        char buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    std::vector<std::string> args;
    size_t start = 0;
    // Each newline closes one argument, so "a\nb\n" gives "a" and "b". A tail without a newline is
    // dropped, and an argument that itself held a newline would come out as two.
    for (size_t nl; (nl = data.find('\n', start)) != std::string::npos; start = nl + 1)
        args.push_back(data.substr(start, nl - start));
    return args;
}

// Checks the entries and their order for one local file and one local folder, and that several
// files, a non-local address, a name that is not UTF-8 and an empty selection get no entries.
TEST(NautilusMenu, EntriesForOneLocalItem) {
    ASSERT_NE(Module().provider, nullptr);
    struct Case {
        const char* what;
        std::vector<GObject*> infos;
        std::vector<Item> items;
    } cases[] = {
        {"a file",
         {FileInfo(g_file_new_for_path("/home/u/报告.doc"), false)},
         {{"QZShellMenu::QZATTRIB", "QZ属性...", "QZ属性..."},
          {"QZShellMenu::SMARTASS", "智能关联", "智能关联"},
          {"QZShellMenu::SMARTTAG", "自动添加标签", "自动添加标签"}}},
        {"a folder",
         {FileInfo(g_file_new_for_path("/home/u/共享"), true)},
         {{"QZShellMenu::ADDMONITOR", "添加QZ监控...", "添加QZ监控..."},
          {"QZShellMenu::SMARTTAG", "自动添加标签", "自动添加标签"}}},
        {"two files",
         {FileInfo(g_file_new_for_path("/a"), false), FileInfo(g_file_new_for_path("/b"), false)},
         {}},
        {"a non-local URI", {FileInfo(g_file_new_for_uri("sftp://host.invalid/home/u/a.txt"), false)}, {}},
        {"a name that is not UTF-8", {FileInfo(g_file_new_for_path("/home/u/bad\xff.txt"), false)}, {}},
        {"nothing", {}, {}},
    };
    // The infos are created with the table and consumed by Ask, so the loop can visit each case
    // only once.
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        GList* list = Ask(c.infos);
        const std::vector<Item> items = Items(list);
        g_list_free_full(list, g_object_unref);
        // Has to be an ASSERT: the loop below indexes both vectors by the size of one.
        ASSERT_EQ(items.size(), c.items.size());
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].name, c.items[i].name);
            EXPECT_EQ(items[i].label, c.items[i].label);
            EXPECT_EQ(items[i].tip, c.items[i].tip);
        }
    }
}

// The index follows the menu order checked in the test above: for a file 0 is QZATTRIB and 2 is
// SMARTTAG, for a folder 0 is ADDMONITOR. The space, the brackets, the leading dash in a name and
// the non-ASCII text must each reach the command as part of one unsplit argument.
TEST(NautilusMenu, PickingAnEntryRunsTheCommandBesideTheModule) {
    ASSERT_NE(Module().provider, nullptr);
    struct Case {
        const char* path;
        bool directory;
        size_t index;
        const char* word;
    } cases[] = {
        {"/home/u/报告 (1).doc", false, 0, "QZATTRIB"},
        {"/home/u/-n", false, 2, "SMARTTAG"},
        {"/srv/共享", true, 0, "ADDMONITOR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        GList* list = Ask({FileInfo(g_file_new_for_path(c.path), c.directory)});
        GObject* item = G_OBJECT(g_list_nth_data(list, static_cast<guint>(c.index)));
        ASSERT_NE(item, nullptr);
        nautilus_menu_item_activate(NAUTILUS_MENU_ITEM(item));
        // The first element is the script's $0, so it also checks that the command was started
        // from the real folder and not from the one with the link.
        const std::vector<std::string> expected = {Module().copyDir + "/shellmenu-cmd", c.word, c.path};
        EXPECT_EQ(StandInArgs(), expected);
        g_list_free_full(list, g_object_unref);
    }
}

}  // namespace

namespace {

// ---- emblems ----

struct Completion {
    // A count rather than a flag, so that a second completion of the same update shows up as 2.
    int count = 0;
    NautilusOperationHandle* handle = nullptr;
    NautilusOperationResult result = NAUTILUS_OPERATION_FAILED;
    // A default id stands for no thread, so it cannot equal the test's own thread before
    // OnComplete has run.
    std::thread::id thread;
};

void OnComplete(NautilusInfoProvider*, NautilusOperationHandle* handle, NautilusOperationResult result,
                gpointer data) {
    auto* c = static_cast<Completion*>(data);
    ++c->count;
    c->handle = handle;
    c->result = result;
    c->thread = std::this_thread::get_id();
}

struct Update {
    GObject* file = nullptr;
    // The closure holds a pointer to this member, so an Update must stay where it is, and alive,
    // for as long as a completion can still arrive.
    Completion done;
    GClosure* closure = nullptr;
    NautilusOperationHandle* handle = nullptr;
    NautilusOperationResult first = NAUTILUS_OPERATION_FAILED;
    std::chrono::steady_clock::duration took{};
    // Gives back the reference taken in Start and the one from FileInfo; the provider needs
    // references of its own for work that is still running.
    ~Update() {
        if (closure) g_closure_unref(closure);
        if (file) g_object_unref(file);
    }
    const std::vector<std::string>& Emblems() const { return *reinterpret_cast<TestFileInfo*>(file)->emblems; }
};

void Start(Update& u, const std::string& path) {
    u.file = FileInfo(g_file_new_for_path(path.c_str()), false);
    u.closure = g_cclosure_new(G_CALLBACK(OnComplete), &u.done, nullptr);
    // A new closure has one floating reference. The ref makes it two and the sink drops the
    // floating one, which leaves exactly one, owned by the Update.
    g_closure_ref(u.closure);
    g_closure_sink(u.closure);
    // A closure cannot be invoked without a marshaller; the generic one turns the GValues into the
    // C arguments of OnComplete.
    g_closure_set_marshal(u.closure, g_cclosure_marshal_generic);
    const auto start = std::chrono::steady_clock::now();
    u.first = nautilus_info_provider_update_file_info(NAUTILUS_INFO_PROVIDER(Module().provider),
                                                      NAUTILUS_FILE_INFO(u.file), u.closure, &u.handle);
    // Measures only the provider call, that is, how long the file manager's thread would have been
    // held up.
    u.took = std::chrono::steady_clock::now() - start;
}

// Runs the default main context until `done` or a generous bound.
template <class F>
bool RunUntil(F done, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // `done` is tested before the deadline, so it runs at least once, and again about every
    // millisecond; a condition with side effects repeats them each time. The iteration does not
    // block, so the deadline is also noticed when no events come.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return true;
}

TEST(NautilusEmblems, AnsweredOnTheWorkerCompletedOnTheMainContext) {
    ASSERT_NE(Module().provider, nullptr);
    iconpeer::CIconPeer& peer = *Module().peer;
    const std::string root = Module().root + "/同步";
    struct Case {
        const char* name;
        const char* reply;
        std::vector<std::string> emblems;
    } cases[] = {
        {"/a.txt", "4", {"emblem-synchronized"}},
        {"/b.doc", "3", {"emblem-readonly"}},
        {"/c.bin", "2", {"emblem-synchronizing"}},
        {"/d.txt", "0", {}},
        {"/e.txt", "7", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = root + c.name;
        // The peer holds its answer back: the file manager's thread is never kept waiting.
        std::u16string wide;
        ASSERT_TRUE(shellmenu::Utf8ToUtf16(path, wide));
        peer.SetReply(wide, {c.reply, false, 0, false, true});
        // The peer serves all tests of the process, so requests are counted from here and not from
        // zero.
        const size_t before = peer.RequestCount();
        Update u;
        Start(u, path);
        EXPECT_EQ(u.first, NAUTILUS_OPERATION_IN_PROGRESS);
        EXPECT_LT(u.took, std::chrono::milliseconds(1000));
        ASSERT_NE(u.handle, nullptr);
        ASSERT_TRUE(peer.WaitForRequests(before + 1));
        // Gives a completion that came too early the chance to run, so that the two checks below
        // mean something: the question has reached the peer, but no answer has.
        for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
        EXPECT_TRUE(u.Emblems().empty());
        EXPECT_EQ(u.done.count, 0);
        peer.Release();
        ASSERT_TRUE(RunUntil([&] { return u.done.count > 0; }));
        EXPECT_EQ(u.done.count, 1);
        EXPECT_EQ(u.done.handle, u.handle);
        EXPECT_EQ(u.done.result, NAUTILUS_OPERATION_COMPLETE);
        EXPECT_EQ(u.done.thread, std::this_thread::get_id());  // on the asking main context
        // The replies "0" and "7" give no emblem, yet the update still has to complete like the
        // others.
        EXPECT_EQ(u.Emblems(), c.emblems);
    }

    // Not local: done at once, nothing asked.
    const size_t asked = peer.RequestCount();
    Update remote;
    remote.file = FileInfo(g_file_new_for_uri("sftp://host.invalid/a.txt"), false);
    remote.closure = g_cclosure_new(G_CALLBACK(OnComplete), &remote.done, nullptr);
    g_closure_ref(remote.closure);
    g_closure_sink(remote.closure);
    EXPECT_EQ(nautilus_info_provider_update_file_info(NAUTILUS_INFO_PROVIDER(Module().provider),
                                                      NAUTILUS_FILE_INFO(remote.file), remote.closure, &remote.handle),
              NAUTILUS_OPERATION_COMPLETE);
    // An unchanged count shows that the non-local file was settled without a question to the peer.
    EXPECT_EQ(peer.RequestCount(), asked);
}

TEST(NautilusEmblems, CancelledUpdatesAddNoEmblemAndNeverComplete) {
    ASSERT_NE(Module().provider, nullptr);
    iconpeer::CIconPeer& peer = *Module().peer;
    const std::string root = Module().root + "/cancel";
    // Widens byte by byte, which is correct for ASCII only; the temporary folder and the names
    // used in this test have to be plain ASCII.
    auto wide = [](const std::string& s) { return std::u16string(s.begin(), s.end()); };
    // This answer is held back, which keeps the worker busy, so that the next update is still
    // waiting in the queue when it is cancelled.
    peer.SetReply(wide(root + "/asking"), {"4", false, 0, false, true});
    peer.SetReply(wide(root + "/queued"), {"4"});
    peer.SetReply(wide(root + "/after"), {"3"});
    const size_t before = peer.RequestCount();
    Update asking, queued, after;
    Start(asking, root + "/asking");
    ASSERT_TRUE(peer.WaitForRequests(before + 1));
    Start(queued, root + "/queued");
    // One being asked and one still queued.
    nautilus_info_provider_cancel_update(NAUTILUS_INFO_PROVIDER(Module().provider), asking.handle);
    nautilus_info_provider_cancel_update(NAUTILUS_INFO_PROVIDER(Module().provider), queued.handle);
    Start(after, root + "/after");
    peer.Release();
    // The worker answers in order: once the last is complete the others are settled.
    ASSERT_TRUE(RunUntil([&] { return after.done.count > 0; }));
    // Extra turns of the main context, so that a wrongly sent completion of a cancelled update
    // would be counted before the checks.
    for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(after.Emblems(), std::vector<std::string>{"emblem-readonly"});
    EXPECT_EQ(asking.done.count, 0);
    EXPECT_EQ(queued.done.count, 0);
    EXPECT_TRUE(asking.Emblems().empty());
    EXPECT_TRUE(queued.Emblems().empty());
    const auto paths = peer.Paths();
    // Only the paths asked since `before` are compared. The cancelled update that was still queued
    // must not appear: it was dropped before the peer was asked.
    EXPECT_EQ(std::vector<std::u16string>(paths.begin() + long(before), paths.end()),
              (std::vector<std::u16string>{wide(root + "/asking"), wide(root + "/after")}));
}

// The file infos the file manager would look up, by path.
std::vector<GObject*> g_known;

// Returns a new reference to the matching info, or null for a location not in g_known, as for
// "/nowhere/x". The pointers in g_known are borrowed, so the list must be emptied before its
// objects are released.
NautilusFileInfo* LookUp(GFile* location, gboolean) {
    for (GObject* o : g_known) {
        if (g_file_equal(reinterpret_cast<TestFileInfo*>(o)->location, location))
            return NAUTILUS_FILE_INFO(g_object_ref(o));
    }
    return nullptr;
}

}  // namespace

// Declared outside the unnamed namespace and with C linkage, so that it names the extension
// library's own variable.
extern "C" NautilusFileInfo* (*nautilus_file_info_getter)(GFile*, gboolean);

namespace {

TEST(NautilusEmblems, ItemChangedOnTheSessionBusInvalidatesThatItem) {
    ASSERT_NE(Module().provider, nullptr);
    nautilus_file_info_getter = LookUp;
    const std::string path = Module().root + "/同步/changed.txt";
    GObject* changed = FileInfo(g_file_new_for_path(path.c_str()), false);
    GObject* other = FileInfo(g_file_new_for_path((Module().root + "/同步/other.txt").c_str()), false);
    g_known = {changed, other};
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus, nullptr);
    auto count = [](GObject* o) { return reinterpret_cast<TestFileInfo*>(o)->invalidated; };
    // The module subscribes once its bus connection is up: send until it has heard one.
    ASSERT_TRUE(RunUntil([&] {
        // A null destination makes this a broadcast. The floating GVariant is consumed by the
        // call, so each round builds a new one.
        g_dbus_connection_emit_signal(bus, nullptr, "/QZFileIconPipe", "org.qz.FileIcon", "ItemChanged",
                                      g_variant_new("(s)", path.c_str()), nullptr);
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
        return count(changed) > 0;
    }));
    // Signals of one sender arrive in order: one for the other item marks the end of those
    // sent so far (the loop above may have sent several).
    auto barrier = [&] {
        // Waits for a rise above the present count and not for a fixed number, so the barrier can
        // be used repeatedly.
        const int before = count(other);
        g_dbus_connection_emit_signal(bus, nullptr, "/QZFileIconPipe", "org.qz.FileIcon", "ItemChanged",
                                      g_variant_new("(s)", (Module().root + "/同步/other.txt").c_str()), nullptr);
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        return RunUntil([&] { return count(other) > before; });
    };
    ASSERT_TRUE(barrier());
    // Another interface, or a path nobody shows, changes nothing.
    const int seen = count(changed);
    g_dbus_connection_emit_signal(bus, nullptr, "/QZFileIconPipe", "org.qz.Other", "ItemChanged",
                                  g_variant_new("(s)", path.c_str()), nullptr);
    g_dbus_connection_emit_signal(bus, nullptr, "/QZFileIconPipe", "org.qz.FileIcon", "ItemChanged",
                                  g_variant_new("(s)", "/nowhere/x"), nullptr);
    ASSERT_TRUE(barrier());
    EXPECT_EQ(count(changed), seen);
    // The list and the getter are reset before the objects are released, so that a late signal
    // cannot look up a freed file info.
    g_known.clear();
    nautilus_file_info_getter = nullptr;
    g_object_unref(changed);
    g_object_unref(other);
    g_object_unref(bus);
}

}  // namespace
