// The address book: LoadTree of 10,000 contacts against a plain QTreeWidget fill with the
// same labels and icons, and 10,000 S2C_CONTACT_INFO packets applied against 10,000 prepared
// INSERTs in one transaction, in the same run.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <QTreeWidget>

#include "BenchTemp.h"
#include "ImKit.h"
#include "WidgetBench.h"
#include "ContactBook.h"
#include "contact/ContactDB.h"
#include "contact/ContactExchange.h"
#include "contact/ContactModule.h"
#include "contact/ContactPacket.h"
#include "contact/ContactWnd.h"
#include "qzmodule/QZHostIds.h"

namespace {

// Times the address book's tree load, its handling of server packets and a CSV import, against a
// plain tree fill and direct inserts of the same contacts. Book joins a fake host, the module and
// its panel, and Deliver feeds packets to the module as host messages. The tree benchmark reuses
// one loaded Book from Shared. The packet and import benchmarks make a new Book for each iteration
// and release the contact store afterwards, so each starts empty.
constexpr int kContacts = 10000;
constexpr int kGroups = 20;

// The host: the account folder in a temporary directory, signed in.
struct Host : imkit::FakeHost {
    QTemporaryDir dir;
    // dir is already built when this body runs. The folder and the online flag are set here so
    // that they are in place before Book creates the module.
    Host() {
        SetText(QZ_PARAM_USERFOLDER, (dir.path() + u'/').toStdU16String());
        SetInt(QZ_PARAM_ONLINE, 1);
    }
};

// Derives every field from the id, so all benchmarks see the same data. Id 7 gives group 7, phone
// 13910000007 and sex "1"; id 6 gives no phone, as it divides by 3, and sex "0".
tagContactInfo Contact(uint32_t id) {
    tagContactInfo c;
    c.ulContactID = id;
    c.ulContactGroupID = id % kGroups;
    c.chinesename = "Contact " + std::to_string(id);
    c.mobilephone = id % 3 ? "139" + std::to_string(10000000 + id) : "";
    c.emailaddr = "c" + std::to_string(id) + "@example.com";
    c.sexinfo = id % 2 ? "1" : "0";
    return c;
}

struct Book {
    // Must stay above module, which holds a pointer to it: members are destroyed in reverse, so
    // the module goes first.
    Host host;
    std::unique_ptr<ContactModule> module;
    CContactWnd* panel = nullptr;
    Book() {
        module = std::make_unique<ContactModule>(&host);
        module->ShowWnd(nullptr);
        panel = module->Panel();
    }
    void Apply(int count) {
        // Groups are sent before the contacts that refer to them. Numbering starts at 1, so
        // contacts whose id divides by 20, such as 40, belong to group 0, for which no packet is
        // sent.
        for (int g = 1; g < kGroups; ++g) {
            CCmdPacket p(contact::kXns, "S2C_CONTACTTYPE_INFO", 1, 1);
            tagContactTypeInfo t;
            t.typeid_ = g;
            t.typenameen = t.typenamechs = t.typenamecht = "Group " + std::to_string(g);
            contact::PutContactTypeToCmdPacket(t, p);
            Deliver(p);
        }
        for (int i = 1; i <= count; ++i) {
            CCmdPacket p(contact::kXns, "S2C_CONTACT_INFO", 1, 1);
            contact::PutContactInfoToCmdPacket(Contact(static_cast<uint32_t>(i)), p);
            Deliver(p);
        }
    }
    // Passes the packet by address in param2, so it only has to live until DealModuleMsg returns.
    // The braces zero the message fields not set here.
    void Deliver(const CCmdPacket& p) {
        tagModuleMsg m{};
        m.msgId = 3029;
        m.sync = 1;
        m.param2 = reinterpret_cast<intptr_t>(&p);
        module->DealModuleMsg(&m);
    }
};

Book& Shared() {
    static Book* book = [] {
        auto* b = new Book;
        qzbench::TempFolders::RemoveAtExit(b->host.dir.path().toStdString());  // the book is never destroyed
        b->Apply(kContacts);
        return b;
    }();
    return *book;
}

void BM_LoadTree(benchmark::State& state) {
    Book& book = Shared();
    // The first call to Shared has already loaded the contacts, so only the rebuilding of the tree
    // is timed.
    for (auto _ : state) book.panel->ReloadTree();
    state.counters["items"] = book.panel->MainTree()->topLevelItemCount();
}
BENCHMARK(BM_LoadTree)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PlainTreeFill(benchmark::State& state) {
    std::vector<QString> labels;
    std::vector<int> images;
    for (int i = 1; i <= kContacts; ++i) {
        labels.push_back(QString::fromStdString(Contact(static_cast<uint32_t>(i)).chinesename));
        // These are indexes into icons below: odd ids take entry 3 and even ids entry 2.
        images.push_back(i % 2 ? 3 : 2);
    }
    QIcon icons[4] = {QIcon(), QIcon(), QIcon(QStringLiteral("boy")), QIcon(QStringLiteral("girl"))};
    QTreeWidget tree;
    for (auto _ : state) {
        tree.clear();
        // Holds back repaints until all rows are in, so the baseline does not pay for one per
        // insertion.
        tree.setUpdatesEnabled(false);
        std::vector<QTreeWidgetItem*> groups;
        for (int g = 0; g < kGroups; ++g) {
            auto* gi = new QTreeWidgetItem(QStringList{QStringLiteral("Group %1").arg(g)});
            gi->setIcon(0, icons[0]);
            tree.addTopLevelItem(gi);
            groups.push_back(gi);
        }
        for (int i = 0; i < kContacts; ++i) {
            auto* item = new QTreeWidgetItem(QStringList{labels[size_t(i)]});
            item->setIcon(0, icons[images[size_t(i)]]);
            // labels starts with contact 1 at index 0, hence i + 1: index 19 is contact 20 and
            // goes to group 0, matching Contact.
            groups[size_t((i + 1) % kGroups)]->addChild(item);
        }
        tree.setUpdatesEnabled(true);
    }
}
BENCHMARK(BM_PlainTreeFill)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ApplyContactPackets(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto book = std::make_unique<Book>();
        state.ResumeTiming();
        book->Apply(kContacts);
        QCoreApplication::processEvents();  // the end of the drain
        state.PauseTiming();
        book.reset();
        // Comes after the book is gone, so the module no longer uses the store. The next Book has
        // a new folder and needs a manager that is not tied to the old one.
        CContactDBManager::ReleaseInstance();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ApplyContactPackets)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PreparedInserts(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        CContactDBManager db;
        db.Open((dir.path() + "/contact.db").toStdString());
        std::vector<tagContactInfo> rows;
        for (int i = 1; i <= kContacts; ++i) rows.push_back(Contact(static_cast<uint32_t>(i)));
        state.ResumeTiming();
        db.Begin();
        for (tagContactInfo& r : rows) {
            // Clears the id that Contact filled in, so the insert is not handed a chosen one.
            r.ulContactID = 0;
            db.InsertContactInfo(&r, false);
        }
        db.Commit();
    }
}
BENCHMARK(BM_PreparedInserts)->Unit(benchmark::kMillisecond)->Iterations(2);

// A CSV file of 10,000 contacts imported: parsed, each row sent as C2S_ADD_CONTACT_INFO, the
// server's echo applied to the store and the tree.
void BM_ImportCsv(benchmark::State& state) {
    std::vector<tagContactInfo> rows;
    std::vector<tagContactInfo*> batch;
    for (int i = 1; i <= kContacts; ++i) rows.push_back(Contact(static_cast<uint32_t>(i)));
    // Pointers are taken only after rows is complete, because a growing vector moves its elements
    // and would leave them dangling.
    for (tagContactInfo& r : rows) batch.push_back(&r);
    namespace ex = contact::exchange;
    // The file's bytes are prepared once, outside the loop; decoding and parsing them is part of
    // the timed import.
    const std::string file = ex::ToFileBytes(ex::BatchText(batch, true, ex::Format::Csv, {}));
    for (auto _ : state) {
        state.PauseTiming();
        auto book = std::make_unique<Book>();
        msgserver::ContactBook server;
        // Plays the server: a packet sent out under message 3028 is handled at once, and each
        // reply goes back in through Deliver from inside this callback. It captures server and
        // book by reference, so book is reset below while server still exists.
        book->host.OnModuleMsg([&](tagModuleMsg* m) {
            if (m->msgId == 3028 && m->param2)
                for (CCmdPacket& p : server.Handle(1, *reinterpret_cast<const CCmdPacket*>(m->param2))) book->Deliver(p);
            return 1;
        });
        state.ResumeTiming();
        std::vector<tagContactInfo> parsed;
        ex::Parse(ex::FromFileBytes(file, ex::Format::Csv), true, {}, parsed);
        for (const tagContactInfo& r : parsed) book->module->SendAddContactInfo(r);
        QCoreApplication::processEvents();  // the end of the drain
        state.PauseTiming();
        // Shows how many contacts reached the server; a complete import gives 10,000.
        state.counters["imported"] = static_cast<double>(server.Contacts(1).size());
        book.reset();
        CContactDBManager::ReleaseInstance();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportCsv)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    // BM_PreparedInserts is the baseline for two ratios, so changing its work or its iteration
    // count affects both.
    return qzbench::RunWidgetBenchmarksWithRatios(
        argc, argv,
        {{"LoadTree vs plain fill", "BM_LoadTree/iterations:5", {"BM_PlainTreeFill/iterations:5"}, "", ""},
         {"apply packets vs inserts", "BM_ApplyContactPackets/iterations:2", {"BM_PreparedInserts/iterations:2"}, "",
          ""},
         {"CSV import vs inserts", "BM_ImportCsv/iterations:2", {"BM_PreparedInserts/iterations:2"}, "", ""}});
}
