/*
 * Runs whole update jobs against the loopback site and checks what they leave behind: files,
 * configuration, log, waits, dialogs and the started installer. Most tests publish a package,
 * perhaps damage one part of the exchange, call Run and compare the outcome. For refused or failed
 * jobs ExpectNothingKept compares the state with a configuration snapshot taken just before the
 * run. Jobs adds the site to the fixture and ProxyJobs adds a proxy; one plain test covers
 * manifest parsing, signatures and version order without a job.
 */
#include "Fixture.h"

#include <QString>

#include "qzplatform/DataProtection.h"
#include "secretsvc/SecretService.h"

using namespace dltest;
using qzdl::JobOutcome;

namespace {

// The sleeps, in milliseconds, of a run that gets its answer in the first pass from one address.
const std::vector<unsigned> kForcedOnePass = {1000, 1000, 2000};

class Jobs : public JobTest {
protected:
    std::string Base() { return site.Url("/pkg/"); }
    std::string PackageUrl() { return site.Url("/pkg/Update-2.1.zip"); }
    // Take configBefore after the test's last SetIni and right before Run. It also requires that
    // no installer has left its marker, so it cannot follow an installing run in the same test.
    void ExpectNothingKept(const std::string& configBefore) {
        EXPECT_FALSE(fs::exists(user + "/UpdatePack2.1.zip"));
        EXPECT_FALSE(fs::exists(user + "/UpdatePack2.1.zip.part"));
        EXPECT_FALSE(fs::exists(user + "/Update"));
        EXPECT_FALSE(fs::exists(user + "/installer-ran"));
        EXPECT_EQ(Config(), configBefore);
        EXPECT_TRUE(launcher.Started().empty());
    }
    Site site;
};

}  // namespace

TEST_F(Jobs, ForcedRunVerifiesUnpacksRecordsAndStartsTheInstallerOnce) {
    SetIni("Config", "Version", "2.0");
    SetIni("Config", "DownloadErrorVersion", "1.9");
    // A leftover from an earlier update: UnpackPackage needs an absent target, so the job must
    // clear this tree first, and the check for "stale" below shows that it did.
    WriteFile(user + "/Update/stale", "old");
    site.Publish("/pkg/Update-2.1.zip", GoodPackage());
    ASSERT_EQ(Run(true, "2.1", {PackageUrl()}), JobOutcome::Installed);

    EXPECT_EQ(sleeper.waits, kForcedOnePass);
    EXPECT_EQ(Ini("Config", "IsUpdate"), "1");
    EXPECT_EQ(Ini("Config", "DownloadVersion"), "2.1");
    EXPECT_EQ(Ini("Config", "UpdatePath"), "/opt/qz");
    // A successful job removes the record of the failed version altogether; the test looks for the
    // key name in the raw file because a read value could not tell absent from empty.
    EXPECT_EQ(Config().find("DownloadErrorVersion"), std::string::npos);
    EXPECT_EQ(launcher.Started().size(), 1u);
    // The script appends, so a single line proves a single start.
    EXPECT_EQ(ReadFile(user + "/installer-ran"), "ran\n");
    struct stat st {};
    ASSERT_EQ(::stat((user + "/Update/QZUpdate").c_str(), &st), 0);
    // The package stores 0100755; masked with 0755 it stays 0755, and fchmod applies it regardless
    // of the umask.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_FALSE(fs::exists(user + "/Update/stale"));
    EXPECT_EQ(ReadFile(user + "/Update/lib/data.txt"), "payload");
    // After an installation the downloaded zip is gone, whereas a silent run keeps it.
    EXPECT_FALSE(fs::exists(user + "/UpdatePack2.1.zip"));
    EXPECT_TRUE(ui.warnings.empty());
    EXPECT_EQ(ui.closed, 1);
    EXPECT_NE(std::find(ui.statuses.begin(), ui.statuses.end(), "更新包解压完成!"), ui.statuses.end());
    const std::string log = LogText();
    EXPECT_NE(log.find("\t启动有界面下载程序\n"), std::string::npos);
    EXPECT_NE(log.find("\t更新包地址1下载成功\n"), std::string::npos);
    EXPECT_NE(log.find("UpdateVer: 2.1"), std::string::npos);
}

TEST_F(Jobs, InstallerNamedBySetting) {
    // The setting holds a path relative to the user-data folder. This script writes "other" where
    // the packaged one writes "ran", so the marker tells which of them ran.
    WriteFile(user + "/tools/inst.sh", "#!/bin/sh\necho other >> \"" + user + "/installer-ran\"\n");
    fs::permissions(user + "/tools/inst.sh", fs::perms::owner_all);
    SetIni("Config", "UpdateInstaller", "tools/inst.sh");
    site.Publish("/pkg/Update-2.1.zip", GoodPackage());
    ASSERT_EQ(Run(true, "2.1", {PackageUrl()}), JobOutcome::Installed);
    EXPECT_EQ(ReadFile(user + "/installer-ran"), "other\n");
}

TEST_F(Jobs, SilentRunWaitsBetweenPassesAndSucceedsInTheSixth) {
    const std::string pkg = GoodPackage();
    int calls = 0;
    // Replaces the handler of Site, so its replies and hit list play no part in this test.
    site.server.SetHandler([&](const HttpMessage& m) {
        if (m.target == "/pkg/Update-2.1.zip.sha256") return HttpReply{200, {}, ManifestFor(pkg)};
        // The counter moves only for package requests, since && skips it for other targets; the
        // manifest can be fetched any number of times.
        if (m.target == "/pkg/Update-2.1.zip" && ++calls == 6) return HttpReply{200, {}, pkg};
        return HttpReply{404, {}, ""};
    });
    // Two addresses; the good one answers only on its sixth request, in the sixth pass.
    ASSERT_EQ(Run(false, "2.1", {site.Url("/nowhere/Update-2.1.zip"), PackageUrl()}), JobOutcome::Downloaded);
    // After 1000 and 1000, each pass has one 2000 for each of the two addresses. Passes two to six
    // are led by a long wait that grows by 600000, from 600000 to 3000000, and a short one that
    // doubles from 2000 to 32000. The long waits add up to 150 minutes.
    const std::vector<unsigned> expected = {1000,  1000,  2000,    2000,  600000,  2000,  2000,  2000,    1200000,
                                            4000,  2000,  2000,    1800000, 8000,  2000,  2000,  2400000, 16000,
                                            2000,  2000,  3000000, 32000, 2000,  2000};
    EXPECT_EQ(sleeper.waits, expected);
    EXPECT_EQ(Ini("Config", "DownloadVersion"), "2.1");
    // A silent run stops after the download: the package stays under its versioned name, nothing
    // is unpacked and no installer starts.
    EXPECT_EQ(ReadFile(user + "/UpdatePack2.1.zip"), pkg);
    EXPECT_FALSE(fs::exists(user + "/Update"));
    EXPECT_TRUE(launcher.Started().empty());
}

TEST_F(Jobs, ForcedRunThatNeverSucceedsDoesNotWaitMinutes) {
    const std::string before = Config();
    // Nothing is published, so each request is answered with 404 until the passes are used up.
    ASSERT_EQ(Run(true, "2.1", {PackageUrl()}), JobOutcome::AllFailed);
    // The same doubling from 2000 to 32000 as in a silent run but without the long waits, and one
    // 2000 per pass for the single address: 76 seconds in all.
    const std::vector<unsigned> expected = {1000, 1000, 2000, 2000, 2000, 4000, 2000, 8000, 2000, 16000, 2000, 32000, 2000};
    EXPECT_EQ(sleeper.waits, expected);
    // One warning for the whole job, not one for each failed pass.
    EXPECT_EQ(ui.warnings, std::vector<std::string>{qzdl::kAllFailedText});
    ExpectNothingKept(before);
    EXPECT_NE(LogText().find("所有更新包地址下载失败"), std::string::npos);
}

TEST_F(Jobs, TestDownloadPathReplacesTheList) {
    // The package from the argument list is deliberately not published; the zero hits below show
    // that its address was not even tried.
    site.Publish("/test/pack.zip", GoodPackage());
    SetIni("Config", "TestDownloadPath", site.Url("/test/pack.zip"));
    ASSERT_EQ(Run(true, "2.1", {PackageUrl()}), JobOutcome::Installed);
    EXPECT_EQ(site.Hits("/pkg/Update-2.1.zip"), 0);
    EXPECT_EQ(site.Hits("/test/pack.zip"), 1);
}

TEST_F(Jobs, AKeptPackageIsReusedOnlyWhenItMatchesAFreshManifest) {
    const std::string pkg = GoodPackage();
    site.Publish("/pkg/Update-2.1.zip", pkg);
    // A kept package is recognised by this setting together with the file named after the version,
    // so the test supplies both.
    SetIni("Config", "DownloadVersion", "2.1");
    WriteFile(user + "/UpdatePack2.1.zip", pkg);
    ASSERT_EQ(Run(true, "2.1", {PackageUrl()}), JobOutcome::Installed);
    // The package is not requested again, but its manifest is, because a stored file must be
    // checked against a newly fetched one.
    EXPECT_EQ(site.Hits("/pkg/Update-2.1.zip"), 0);
    EXPECT_EQ(site.Hits("/pkg/Update-2.1.zip.sha256"), 1);
    EXPECT_TRUE(fs::exists(user + "/installer-ran"));
}

TEST_F(Jobs, ATamperedKeptPackageIsDeleted) {
    const std::string pkg = GoodPackage();
    site.Publish("/pkg/Update-2.1.zip", pkg);
    SetIni("Config", "DownloadVersion", "2.1");
    std::string tampered = pkg;
    // Flips one bit and leaves the length alone, so the digest is what exposes the change.
    tampered[tampered.size() / 2] ^= 1;
    WriteFile(user + "/UpdatePack2.1.zip", tampered);
    // Taken after DownloadVersion was set: the job deletes the file but leaves that setting in
    // place.
    const std::string before = Config();
    ASSERT_EQ(Run(true, "2.1", {PackageUrl()}), JobOutcome::Rejected);
    EXPECT_EQ(ui.warnings, std::vector<std::string>{qzdl::kBrokenText});
    // The site offers an intact package, yet the job ends as Rejected instead of downloading it in
    // the same run.
    EXPECT_EQ(site.Hits("/pkg/Update-2.1.zip"), 0);
    ExpectNothingKept(before);
}

// Whoever can change the server's packet or the transfer chooses the package and its
// manifest: a package that does not match a manifest signed by a configured key for the
// version asked for is refused, nothing is unpacked and the installer never runs.
TEST_F(Jobs, PackagesThatDoNotMatchASignedManifestAreRefused) {
    const std::string pkg = GoodPackage();
    std::string flipped = pkg;
    flipped[10] ^= 1;
    struct Case {
        const char* what;
        std::string manifest;
        std::string body;
        const char* warning;  // null: the download fails or is rejected, with one warning
    };
    // Each row spoils one step. The first has equal sizes but different digests; "malformed" fails
    // in ParseManifest; the unsigned and versionless rows parse but fail in VerifyManifest; the
    // last has a valid signature for 2.2 while the run asks for 2.1.
    const Case cases[] = {
        {"tampered package", ManifestFor(flipped), pkg, qzdl::kBrokenText},
        {"wrong size", "size=" + std::to_string(pkg.size() + 1) + "\nsha256=" + Sha256Of(pkg), pkg, nullptr},
        {"longer body", ManifestFor(pkg), pkg + "trailing", nullptr},
        {"malformed manifest", "size=12\nsha256=xyz\n", pkg, nullptr},
        {"signed by another key", ManifestFor(pkg, "2.1", SigningKey::Other()), pkg, qzdl::kUntrustedText},
        {"unsigned", UnsignedManifestFor(pkg), pkg, qzdl::kUntrustedText},
        {"no version", "size=" + std::to_string(pkg.size()) + "\nsha256=" + Sha256Of(pkg) + "\n", pkg, qzdl::kUntrustedText},
        {"signed for another version", ManifestFor(pkg, "2.2"), pkg, qzdl::kUntrustedText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Warnings accumulate in the recorder, and each row expects exactly one, so the recorder
        // starts afresh.
        ui = RecordingUi();
        site.Set("/pkg/Update-2.1.zip", HttpReply{200, {}, c.body});
        site.Set("/pkg/Update-2.1.zip.sha256", HttpReply{200, {}, c.manifest});
        const std::string before = Config();
        const JobOutcome out = Run(true, "2.1", {PackageUrl()});
        if (c.warning) {
            EXPECT_EQ(out, JobOutcome::Rejected);
            EXPECT_EQ(ui.warnings, std::vector<std::string>{c.warning});
        } else {
            // These rows may stop during the transfer or at the check, so either outcome is
            // accepted as long as the user is told once.
            EXPECT_TRUE(out == JobOutcome::Rejected || out == JobOutcome::AllFailed);
            EXPECT_EQ(ui.warnings.size(), 1u);
        }
        ExpectNothingKept(before);
    }
}

TEST_F(Jobs, MissingManifestMeansNoDownload) {
    // Set stores just the package; the request for its manifest gets 404.
    site.Set("/pkg/Update-2.1.zip", HttpReply{200, {}, GoodPackage()});
    const std::string before = Config();
    EXPECT_EQ(Run(true, "2.1", {PackageUrl()}), JobOutcome::AllFailed);
    // Zero hits prove the order: the manifest comes first, and without it the package is never
    // requested.
    EXPECT_EQ(site.Hits("/pkg/Update-2.1.zip"), 0);
    ExpectNothingKept(before);
}

TEST_F(Jobs, DirectRepliesThatFail) {
    const std::string pkg = GoodPackage();
    struct Case {
        const char* what;
        HttpReply reply;
    };
    // Announces the full length but sends half, so the transfer itself can show the loss.
    HttpReply shortBody{200, {{"Content-Length", std::to_string(pkg.size())}}, pkg.substr(0, pkg.size() / 2)};
    HttpReply noLengthShort{200, {}, pkg.substr(0, pkg.size() - 3)};
    // With no length announced, the end of the connection looks like a normal end; the size in the
    // manifest is what reveals the 3 missing bytes.
    noLengthShort.noLength = true;
    // The 404 and 206 replies carry the complete, matching package, so they fail on the status
    // code alone.
    const Case cases[] = {
        {"404", HttpReply{404, {}, pkg}},
        {"206", HttpReply{206, {}, pkg}},
        {"short body", shortBody},
        {"no length, short", noLengthShort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        site.Set("/pkg/Update-2.1.zip", c.reply);
        site.Set("/pkg/Update-2.1.zip.sha256", HttpReply{200, {}, ManifestFor(pkg)});
        const std::string before = Config();
        // The rows fail at different stages, so the test rules out Installed and does not name one
        // outcome.
        EXPECT_NE(Run(true, "2.1", {PackageUrl()}), JobOutcome::Installed);
        ExpectNothingKept(before);
    }
}

TEST_F(Jobs, AStallMidBodyFails) {
    const std::string pkg = GoodPackage();
    HttpReply stall{200, {}, pkg};
    // The body and its manifest match, so the stall is the one thing that can make this run fail.
    stall.stallAfter = 100;
    site.Set("/pkg/Update-2.1.zip", stall);
    site.Set("/pkg/Update-2.1.zip.sha256", HttpReply{200, {}, ManifestFor(pkg)});
    const std::string before = Config();
    EXPECT_EQ(Run(true, "2.1", {PackageUrl()}), JobOutcome::AllFailed);
    ExpectNothingKept(before);
}

TEST_F(Jobs, NoLengthBodyCompleteByTheManifest) {
    const std::string pkg = GoodPackage();
    HttpReply whole{200, {}, pkg};
    // The counterpart of the short reply without a length: here the byte count equals the
    // manifest's, and the package is accepted.
    whole.noLength = true;
    site.Set("/pkg/Update-2.1.zip", whole);
    site.Set("/pkg/Update-2.1.zip.sha256", HttpReply{200, {}, ManifestFor(pkg)});
    EXPECT_EQ(Run(true, "2.1", {PackageUrl()}), JobOutcome::Installed);
}

TEST_F(Jobs, DiskQuestionRetryThenRoomAndCancel) {
    const std::string pkg = GoodPackage();
    site.Publish("/pkg/Update-2.1.zip", pkg);
    // Two queued values and two Retry answers: the third question finds the queue empty, gets the
    // large default and the job goes on.
    space.values = {10, 10};  // full at the first look and after one Retry
    ui.retryAnswers = {true, true};
    ASSERT_EQ(Run(true, "2.1", {PackageUrl()}), JobOutcome::Installed);
    EXPECT_EQ(ui.retryTexts, (std::vector<std::string>{qzdl::kDiskWindowText, qzdl::kDiskWindowText}));

    // Removes the traces of the first installation, so the second half starts as if nothing had
    // been downloaded.
    ui = RecordingUi();
    fs::remove_all(user + "/Update");
    fs::remove(user + "/installer-ran");
    SetIni("Config", "DownloadVersion", "");
    space.values = {10};
    ui.retryAnswers = {false};
    // The sleeper was not replaced with the ui, so its list still holds the waits of the first
    // run.
    sleeper.waits.clear();
    EXPECT_EQ(Run(false, "2.1", {PackageUrl()}), JobOutcome::DiskFull);
    // A silent run words the question differently from a run with a window, and declining it ends
    // the job as DiskFull.
    EXPECT_EQ(ui.retryTexts, std::vector<std::string>{qzdl::kDiskSilentText});
    EXPECT_EQ(sleeper.waits, kForcedOnePass);
    EXPECT_FALSE(fs::exists(user + "/UpdatePack2.1.zip"));
    EXPECT_NE(LogText().find("磁盘空间不足，退出下载程序"), std::string::npos);
}

namespace {

class ProxyJobs : public Jobs {
protected:
    // An assertion in a helper leaves the helper, not the test, so a proxy that fails to start
    // shows up as a failure and the test continues.
    void UseProxy(const std::string& account, const std::string& password) {
        ASSERT_TRUE(proxy.Start());
        SetIni("Setting", "ProxyType", "1");
        SetIni("Setting", "ProxyServerIP", "127.0.0.1");
        // The port is read from the running proxy, which is why Start comes first.
        SetIni("Setting", "ProxyPort", std::to_string(proxy.Port()));
        SetIni("Setting", "ProxyAccount", account);
        SetIni("Setting", "ProxyPassword", password);
        // Lets the job read a stored password in either form; it stays in the settings for later
        // runs of the test.
        settings.readPassword = [](const std::string& stored) {
            return qzplat::ReadSettingValue(QString::fromStdString(stored)).toStdString();
        };
    }
    qz::testpeers::LoopbackProxy proxy;
};

}  // namespace

TEST_F(ProxyJobs, ThroughTheProxyWithAPlainAndAProtectedPassword) {
    // Started before the password is protected, so that the protection has a secret service to
    // work with.
    ASSERT_TRUE(qztest::SecretService::Start());
    const std::string longPassword(80, 'p');  // used whole, not cut at 63
    const QString sealed = qzplat::ProtectSettingValue(QString::fromStdString(longPassword));
    ASSERT_FALSE(sealed.isEmpty());
    // The same password stored in plain form and then in protected form; the proxy expects the
    // plain text both times.
    for (const std::string& stored : {longPassword, sealed.toStdString()}) {
        // UseProxy starts the proxy again, so the running one is stopped first.
        proxy.Stop();
        UseProxy("proxyuser", stored);
        proxy.RequireLogin("proxyuser", longPassword);
        site.Publish("/pkg/Update-2.1.zip", GoodPackage());
        fs::remove_all(user + "/Update");
        ASSERT_EQ(Run(true, "2.1", {PackageUrl()}), JobOutcome::Installed);
        ASSERT_FALSE(proxy.Visits().empty());
        // Checks each request the proxy saw, for the manifest as well as the package: all must
        // carry the whole 80-character password.
        for (const auto& v : proxy.Visits()) {
            EXPECT_EQ(v.userAgent, "yrb");
            EXPECT_TRUE(v.admitted);
            EXPECT_EQ(v.password, longPassword);
        }
        // The recorder is not reset between the rounds, so this covers both: stored credentials
        // never lead to a dialog.
        EXPECT_EQ(ui.loginAsked, 0);
        EXPECT_EQ(LogText().find(longPassword), std::string::npos);
    }
}

TEST_F(ProxyJobs, LoginDialogOnceThenRetry) {
    // No credentials are stored, so the proxy's demand for a login is what brings up the dialog.
    UseProxy("", "");
    proxy.RequireLogin("u", "secret");
    site.Publish("/pkg/Update-2.1.zip", GoodPackage());
    ui.loginGiven = true;
    ui.loginAccount = "u";
    ui.loginPassword = "secret";
    ASSERT_EQ(Run(true, "2.1", {PackageUrl()}), JobOutcome::Installed);
    // One answer serves the manifest and the package requests alike.
    EXPECT_EQ(ui.loginAsked, 1);
    EXPECT_EQ(LogText().find("secret"), std::string::npos);
    // The typed password is used for the run but written neither to the log nor to the
    // configuration.
    EXPECT_EQ(Config().find("secret"), std::string::npos);
}

TEST_F(ProxyJobs, LoginDialogCancelledFails) {
    UseProxy("", "");
    proxy.RequireLogin("u", "secret");
    site.Publish("/pkg/Update-2.1.zip", GoodPackage());
    const std::string before = Config();
    // loginGiven is false by default, so the dialog counts as cancelled; the job asks once and
    // does not bring it up again for later attempts.
    EXPECT_EQ(Run(true, "2.1", {PackageUrl()}), JobOutcome::AllFailed);
    EXPECT_EQ(ui.loginAsked, 1);
    ExpectNothingKept(before);
}

TEST_F(ProxyJobs, ProxyRepliesThatFail) {
    UseProxy("", "");
    const std::string pkg = GoodPackage();
    site.Set("/pkg/Update-2.1.zip.sha256", HttpReply{200, {}, ManifestFor(pkg)});
    // One reply has the wrong status with a complete body, the other the right status with 50
    // bytes of the announced length. No login is required, so the replies alone cause the failure.
    for (const HttpReply& reply :
         {HttpReply{404, {}, pkg}, HttpReply{200, {{"Content-Length", std::to_string(pkg.size())}}, pkg.substr(0, 50)}}) {
        site.Set("/pkg/Update-2.1.zip", reply);
        const std::string before = Config();
        EXPECT_NE(Run(true, "2.1", {PackageUrl()}), JobOutcome::Installed);
        ExpectNothingKept(before);
    }
}

// ---- what makes a package trusted ----

TEST_F(Jobs, AVersionNotNewerThanTheRunningOneIsRefused) {
    // An equal version is refused as well as a higher one, and 2.10 ranks above 2.1 because 10 is
    // compared as a number. The empty entry needs a rule of its own in the job: CompareVersions
    // would rank 2.1 above an empty string.
    for (const char* running : {"2.1", "2.10", "3.0", ""}) {
        SCOPED_TRACE(running);
        ui = RecordingUi();
        SetIni("Config", "Version", running);
        site.Publish("/pkg/Update-2.1.zip", GoodPackage());
        const std::string before = Config();
        EXPECT_EQ(Run(true, "2.1", {PackageUrl()}), JobOutcome::Rejected);
        // The package is intact and correctly signed, so the version order is the only reason for
        // the refusal.
        EXPECT_EQ(ui.warnings, std::vector<std::string>{qzdl::kNotNewerText});
        ExpectNothingKept(before);
    }
    // The same package over a running 2.0.9 goes in.
    SetIni("Config", "Version", "2.0.9");
    // Decided at the second part, 1 against 0, so the 9 in the third is never looked at. It comes
    // last because the installer's marker would break ExpectNothingKept.
    EXPECT_EQ(Run(true, "2.1", {PackageUrl()}), JobOutcome::Installed);
}

TEST_F(Jobs, WithoutAKeyOrAnHttpsAddressNothingIsFetched) {
    site.Publish("/pkg/Update-2.1.zip", GoodPackage());
    // No key configured (or none readable): a clear message, no request, qz left running.
    for (const char* keys : {"", "not-a-key", "abcd"}) {
        // ParseKeys drops all three: the second is not hex, and "abcd" is hex but has 4 digits
        // instead of 64.
        SCOPED_TRACE(keys);
        ui = RecordingUi();
        SetIni("Config", "UpdatePublicKey", keys);
        const std::string before = Config();
        EXPECT_EQ(Run(true, "2.1", {PackageUrl()}), JobOutcome::Untrusted);
        EXPECT_EQ(ui.warnings, std::vector<std::string>{qzdl::kNoKeyText});
        ExpectNothingKept(before);
    }
    EXPECT_EQ(site.Hits("/pkg/Update-2.1.zip.sha256"), 0);
    // A key among others is enough.
    SetIni("Config", "UpdatePublicKey", SigningKey::Other().PublicHex() + ", " + SigningKey::Trusted().PublicHex());
    // Plain http only where the configuration allows it for a test server.
    SetIni("Config", "UpdateAllowHttp", "0");
    // The separator ", " yields an empty word that ParseKeys ignores, so two keys are configured
    // from here on.
    ui = RecordingUi();
    const std::string before = Config();
    EXPECT_EQ(Run(true, "2.1", {PackageUrl()}), JobOutcome::Untrusted);
    EXPECT_EQ(ui.warnings, std::vector<std::string>{qzdl::kInsecureText});
    ExpectNothingKept(before);
    // Hits counts from the start of the test, so zero covers the runs without a key and the one
    // without https.
    EXPECT_EQ(site.Hits("/pkg/Update-2.1.zip.sha256"), 0);
    SetIni("Config", "UpdateAllowHttp", "1");
    // The package is signed by the second key in the list, so VerifyManifest has to go past the
    // first.
    EXPECT_EQ(Run(true, "2.1", {PackageUrl()}), JobOutcome::Installed);
}

TEST(Manifest, SignatureAndVersionOrder) {
    const std::string pkg = "package bytes";
    auto m = qzdl::ParseManifest(ManifestFor(pkg, "2.1"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->version, "2.1");
    const std::vector<std::string> trusted{SigningKey::Trusted().PublicHex()};
    EXPECT_TRUE(qzdl::VerifyManifest(*m, trusted));
    EXPECT_FALSE(qzdl::VerifyManifest(*m, {SigningKey::Other().PublicHex()}));
    // An empty key list accepts nothing; it does not mean that checking is switched off.
    EXPECT_FALSE(qzdl::VerifyManifest(*m, {}));
    // Any covered field changed breaks the signature.
    for (auto change : {+[](qzdl::Manifest& x) { x.size += 1; }, +[](qzdl::Manifest& x) { x.version = "9.9"; },
                        +[](qzdl::Manifest& x) { x.sha256[0] = x.sha256[0] == 'a' ? 'b' : 'a'; }}) {
        // Each change is applied to a fresh copy, so one altered field at a time has to break the
        // signature.
        qzdl::Manifest changed = *m;
        change(changed);
        EXPECT_FALSE(qzdl::VerifyManifest(changed, trusted));
    }
    // The manifest already has its signature line, so a well-formed second one is refused as a
    // repeat; the next check has a single signature one digit short.
    EXPECT_FALSE(qzdl::ParseManifest(ManifestFor(pkg) + "signature=" + std::string(128, 'a') + "\n"));
    EXPECT_FALSE(qzdl::ParseManifest(UnsignedManifestFor(pkg) + "signature=" + std::string(127, 'a') + "\n"));
    // The 64 capital letters survive in lower case, while "x" and the 63-digit word are dropped
    // without an error.
    EXPECT_EQ(qzdl::ParseKeys(" " + std::string(64, 'A') + ",x;" + std::string(63, 'b')),
              std::vector<std::string>{std::string(64, 'a')});
    // Covers numeric parts of different length, missing parts counted as zero, leading zeros, and
    // letters compared as text.
    struct Order {
        const char *a, *b;
        int want;
    } orders[] = {{"2.1", "2.0", 1}, {"2.10", "2.9", 1}, {"2.1", "2.1.0", 0}, {"2.01", "2.1", 0},
                  {"2.1", "2.1.1", -1}, {"3.0-b", "3.0-a", 1}, {"10", "9.9.9", 1}};
    for (const Order& o : orders) EXPECT_EQ(qzdl::CompareVersions(o.a, o.b), o.want) << o.a << " " << o.b;
}

// The run's work files are never written through a link put in their place.
TEST_F(Jobs, WorkFilesAreNotWrittenThroughLinks) {
    // Both links point at this file, one in place of the log and one in place of the manifest's
    // partial download.
    WriteFile(root + "/elsewhere.txt", "keep");
    fs::create_directories(user + "/log");
    fs::create_symlink(root + "/elsewhere.txt", user + "/log/DownLoadlog.txt");
    fs::create_symlink(root + "/elsewhere.txt", user + "/UpdatePack2.1.zip.sha256.part");
    site.Publish("/pkg/Update-2.1.zip", GoodPackage());
    // The outcome is left open on purpose: what counts is that the linked file is unchanged,
    // whether or not the job went through.
    Run(true, "2.1", {PackageUrl()});
    EXPECT_EQ(ReadFile(root + "/elsewhere.txt"), "keep");
}
