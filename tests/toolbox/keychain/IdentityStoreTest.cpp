#include "keychain/IdentityStore.h"
#include "KeychainBench.h"
#include "keychain/PrivateFolder.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace fs = std::filesystem;
using namespace keychain;

namespace {

std::string lower(std::string text)
{
    std::ranges::transform(text, text.begin(), [](unsigned char letter) {
        return static_cast<char>(letter >= 'A' && letter <= 'Z' ? letter + 32 : letter);
    });
    return text;
}

} // namespace

TEST(IdentityStore, FindsByFingerprintAndByName)
{
    const TemporaryFolder folder;
    IdentityStore store(folder.path());
    const TestAuthority authority;
    const auto add = [&](const std::string& name) {
        const Identity made = authority.identity({.name = name});
        EXPECT_TRUE(store.add(made));
        EXPECT_FALSE(store.add(made)) << "it is there already";
        return made.certificate.fingerprint();
    };
    const std::string whole = add("Developer ID Application: Acorn");
    const std::string part = add("Developer ID Application: Acorn Two");
    const std::string first = add("Apple Development: Twin");
    const std::string second = add("Apple Development: Twin");
    const std::string at = " in " + store.folder().string() + ")";
    struct Row {
        const char* what;
        std::string query;
        std::string found; // or the text of the failure
    };
    const Row rows[] = {
        {"fingerprint", part, part},
        {"fingerprint in small letters", lower(part), part},
        {"fingerprint of one of two with the same name", second, second},
        {"whole name beats a longer one", "Developer ID Application: Acorn", whole},
        {"whatever the case", "developer id application: ACORN", whole},
        {"a part", "corn two", part},
        {"nobody", "Maple", "Maple: no identity found"},
        {"empty, which is a part of everything", "", ": no identity found"},
        {"fingerprint of nobody", std::string(40, 'A'),
            std::string(40, 'A') + ": no identity found"},
        {"two with a part", "Acorn", "Acorn: ambiguous (matches \"Developer ID Application: Acorn"},
        {"two with the whole name", "Apple Development: Twin",
            "Apple Development: Twin: ambiguous (matches \"Apple Development: Twin\" and "
            "\"Apple Development: Twin\""
                + at},
    };
    for (const Row& row : rows) {
        try {
            EXPECT_EQ(store.find(row.query).certificate.fingerprint(), row.found) << row.what;
        } catch (const IdentityNotFound& failure) {
            EXPECT_TRUE(std::string(failure.what()).starts_with(row.found))
                << row.what << ": " << failure.what();
        }
    }
    EXPECT_TRUE(store.remove(lower(first)));
    EXPECT_FALSE(store.remove(first));
    EXPECT_FALSE(store.remove("../identities/" + std::string(26, 'A')));
    EXPECT_EQ(store.find("Apple Development: Twin").certificate.fingerprint(), second);
    EXPECT_EQ(store.list().entries.size(), 3U);
}

TEST(IdentityStore, SaysWhichIdentitiesAreValid)
{
    using Extensions = std::vector<CertificatePlan::Extension>;
    const Extensions noUsage{{"keyUsage", "critical,digitalSignature"}};
    const Extensions mail{
        {"keyUsage", "critical,digitalSignature"}, {"extendedKeyUsage", "emailProtection"}};
    const Extensions noSigning{
        {"keyUsage", "critical,keyEncipherment"}, {"extendedKeyUsage", "codeSigning"}};
    const Extensions strange{
        {"extendedKeyUsage", "codeSigning"}, {"1.2.3.4", "critical,DER:05:00"}};
    using std::chrono::days;
    struct Row {
        const char* what;
        TestAuthority::Wish wish;
        Validity validity;
    };
    const Row rows[] = {
        {"good", {}, Validity::valid},
        {"expired", {.startsBeforeNow = days(9), .lifetime = days(8)}, Validity::expired},
        {"not yet valid", {.startsBeforeNow = -days(1)}, Validity::notYetValid},
        {"no extended usage", {.usage = noUsage}, Validity::wrongUsage},
        {"for mail", {.usage = mail}, Validity::wrongUsage},
        {"key not for signing", {.usage = noSigning}, Validity::wrongUsage},
        {"an unknown critical extension", {.usage = strange}, Validity::notTrusted},
    };
    const TestAuthority authority;
    for (const Row& row : rows) {
        const TemporaryFolder folder;
        IdentityStore store(folder.path());
        store.add(authority.identity(row.wish));
        const auto validity = [&store] { return store.list().entries.at(0).validity; };
        EXPECT_EQ(validity(), Validity::notTrusted) << row.what << ", root unknown";
        store.addRehearsalRoot(authority.root);
        EXPECT_EQ(validity(), row.validity) << row.what;
        EXPECT_TRUE(store.list().entries[0].identity.isLocal);
        if (row.validity == Validity::wrongUsage) {
            EXPECT_THROW(store.find("Test"), IdentityNotFound) << row.what;
        }
        store.revoke(lower(authority.issuer.fingerprint()));
        EXPECT_EQ(validity(), Validity::revoked) << row.what;
    }
}

TEST(IdentityStore, CompletesChainsFromCertificatesThatCameLater)
{
    const TemporaryFolder folder;
    IdentityStore store(folder.path());
    const TestAuthority authority;
    Identity alone = authority.identity();
    alone.issuers.clear();
    store.add(alone);
    EXPECT_FALSE(store.find("Test").isComplete());
    EXPECT_TRUE(store.addCertificate(authority.issuer));
    EXPECT_FALSE(store.addCertificate(authority.issuer));
    EXPECT_TRUE(store.addCertificate(authority.root));
    EXPECT_TRUE(store.find("Test").isComplete());
    EXPECT_EQ(store.list().entries.at(0).validity, Validity::notTrusted)
        << "a root is not trusted for being there";
    store.addRehearsalRoot(authority.root);
    EXPECT_EQ(store.list().entries.at(0).validity, Validity::valid);
}

TEST(IdentityStore, LosesNothingOfWhatManyChangeAtOnce)
{
    const TemporaryFolder folder;
    const TestAuthority authority;
    const Identity identity = authority.identity();
    const std::string letters = "ABCDEF";
    std::atomic<int> additions = 0;
    {
        std::vector<std::jthread> threads;
        for (const char letter : letters) {
            threads.emplace_back([&, letter] {
                IdentityStore store(folder.path());
                additions += store.add(identity) ? 1 : 0;
                store.revoke(std::string(40, letter));
            });
        }
    }
    EXPECT_EQ(additions, 1);
    const PrivateFolder stored(folder.path() / "identities");
    std::string revoked = stored.read("revoked");
    std::ranges::sort(revoked);
    std::string expected(letters.size(), '\n');
    for (const char letter : letters)
        expected += std::string(40, letter);
    EXPECT_EQ(revoked, expected);
}

TEST(IdentityStore, LeavesOutDamagedEntriesAndSaysSo)
{
    struct Row {
        const char* what;
        const char* extension;
        std::string content;
    };
    const TestAuthority authority;
    const Row rows[] = {
        {"no certificate", ".pem", "nonsense"},
        {"another certificate", ".pem", authority.root.pem()},
        {"empty key", ".key", ""},
        {"another key", ".key", ellipticKey().pem()},
        {"a key without end", ".key", "-----BEGIN PRIVATE KEY-----\nMIIE"},
        {"an encrypted key", ".key", "-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIIE\n"},
        {"huge", ".key", std::string(2 << 20, 'A')},
    };
    for (const Row& row : rows) {
        const TemporaryFolder folder;
        IdentityStore store(folder.path());
        const Identity kept = authority.identity();
        const Identity harmed = authority.identity();
        store.add(kept);
        store.add(harmed);
        const std::string fingerprint = harmed.certificate.fingerprint();
        folder.write("identities/" + fingerprint + row.extension, row.content);
        folder.write("identities/notes.txt", "left by somebody");
        folder.write("identities/roots/" + fingerprint + ".pem", "nonsense");
        const IdentityList list = store.list();
        ASSERT_EQ(list.entries.size(), 1U) << row.what;
        EXPECT_EQ(list.entries[0].identity.certificate, kept.certificate) << row.what;
        ASSERT_EQ(list.notes.size(), 1U) << row.what;
        EXPECT_TRUE(list.notes[0].starts_with(fingerprint)) << list.notes[0];
        EXPECT_TRUE(store.remove(fingerprint)) << row.what;
    }
}

TEST(IdentityStore, TrustsApplesRootByFingerprintAlone)
{
    const TestAuthority authority;
    const PrivateKey key = ellipticKey();
    const CertificatePlan plan{{{"CN", "Apple Root CA"}, {"O", "Apple Inc."}, {"C", "US"}},
        {{"basicConstraints", "critical,CA:TRUE"}}, now(), std::chrono::days(9)};
    const Certificate impostor = issueCertificate(plan, key, nullptr, key);
    TrustedRoots roots;
    EXPECT_FALSE(roots.trusts(impostor));
    EXPECT_EQ(roots.trustOf({impostor}, now()), Trust::notTrusted);
    EXPECT_EQ(roots.trustOf({}, now()), Trust::notTrusted);
    roots.addRehearsalRoot(authority.root);
    EXPECT_EQ(roots.kindOf(authority.root), TrustedRoots::Kind::rehearsal);
    EXPECT_EQ(roots.trustOf(authority.identity().chain(), now()), Trust::trusted);

    Identity skipping = authority.identity();
    skipping.issuers.erase(skipping.issuers.begin());
    EXPECT_EQ(roots.trustOf(skipping.chain(), now()), Trust::notTrusted)
        << "a root answers only for what it signed";
}
