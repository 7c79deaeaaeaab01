#include "keychain/LocalAuthority.h"
#include "KeychainBench.h"
#include "bytes/FormatError.h"

#include <gtest/gtest.h>
#include <thread>

namespace fs = std::filesystem;
using namespace keychain;

TEST(LocalAuthority, IssuesWhatOpenSslVerifies)
{
    const Rehearsal& rehearsal = Rehearsal::shared();
    const TemporaryFolder folder;
    folder.write("leaf.pem", rehearsal.identity.certificate.pem());
    folder.write("issuer.pem", rehearsal.identity.issuers[0].pem());
    folder.write("root.pem", rehearsal.authority.root().pem());
    const std::string command = "openssl verify -CAfile root.pem -untrusted issuer.pem ";
    EXPECT_EQ(folder.shell(command + "-ignore_critical leaf.pem"), 0) << folder.said;
    EXPECT_NE(folder.shell(command + "leaf.pem"), 0) << "the marker is critical";
    EXPECT_NE(folder.shell("openssl verify -ignore_critical -CAfile root.pem leaf.pem"), 0);
}

TEST(LocalAuthority, IssuesTheFormOfARealIdentity)
{
    const Identity& identity = Rehearsal::shared().identity;
    const Certificate& leaf = identity.certificate;
    EXPECT_EQ(leaf.commonName(), "Developer ID Application: Example Maker (ABCDE12345)");
    EXPECT_EQ(leaf.organizationalUnit(), "ABCDE12345");
    EXPECT_EQ(leaf.organization(), "Example Maker");
    EXPECT_EQ(leaf.field("subject.UID"), "ABCDE12345");
    EXPECT_TRUE(leaf.allowsCodeSigning());
    EXPECT_TRUE(leaf.hasExtensionNamed("1.2.840.113635.100.6.1.13"));
    EXPECT_TRUE(leaf.hasExtensionNamed("1.2.840.113635.100.6.1.33"));
    ASSERT_EQ(identity.issuers.size(), 2U);
    EXPECT_TRUE(identity.issuers[0].hasExtensionNamed("1.2.840.113635.100.6.2.6"));
    EXPECT_EQ(EVP_PKEY_get_bits(identity.key.get()), 2048);
    for (const Certificate& issuer : identity.issuers) {
        EXPECT_TRUE(issuer.commonName().starts_with("Vandor Local Rehearsal")) << issuer.pem();
        EXPECT_NE(issuer.organizationalUnit().find("Not Apple"), std::string::npos);
    }
}

TEST(LocalAuthority, RefusesNamesAndTeamsThatMakeNoSense)
{
    Rehearsal& rehearsal = Rehearsal::shared();
    struct Row {
        const char* what;
        std::string name, team;
    };
    const Row rows[] = {
        {"short team", "Maker", "ABCDE1234"},
        {"long team", "Maker", "ABCDE123456"},
        {"small letters", "Maker", "abcde12345"},
        {"a blank in the team", "Maker", "ABCDE 2345"},
        {"no name", "", "ABCDE12345"},
        {"a blank name", "   ", "ABCDE12345"},
        {"a quote, which ends the name in a listing", "Ma\"ker", "ABCDE12345"},
        {"a line break", "Ma\nker", "ABCDE12345"},
        {"not UTF-8", "Ma\xFFker", "ABCDE12345"},
        {"too long", std::string(65, 'm'), "ABCDE12345"},
    };
    const std::size_t before = rehearsal.store.list().entries.size();
    for (const Row& row : rows)
        EXPECT_THROW(rehearsal.authority.createIdentity(rehearsal.store, row.name, row.team),
            std::invalid_argument)
            << row.what;
    EXPECT_EQ(rehearsal.store.list().entries.size(), before);

    const TemporaryFolder folder;
    IdentityStore store(folder.path());
    const std::string longName = "Zoë " + std::string(60, 'm');
    const Identity made = LocalAuthority(store).createIdentity(store, longName, "0000000000");
    EXPECT_EQ(made.certificate.organization(), longName);
    EXPECT_EQ(store.list().entries.at(0).validity, Validity::valid);
}

TEST(LocalAuthority, IsMadeOnceAndKeepsItsKeysToItself)
{
    const TemporaryFolder folder;
    std::vector<std::string> roots(3);
    std::vector<std::thread> racers;
    for (std::string& root : roots)
        racers.emplace_back([&root, &folder] {
            IdentityStore store(folder.path());
            root = LocalAuthority(store).root().fingerprint();
        });
    for (std::thread& racer : racers)
        racer.join();
    EXPECT_EQ(roots[0], roots[1]);
    EXPECT_EQ(roots[0], roots[2]);

    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
        const auto expected = entry.is_directory() ? fs::perms(0700) : fs::perms(0600);
        EXPECT_EQ(entry.status().permissions(), expected) << entry.path();
        files += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(files, 6) << "certificates and keys of issuer and stamper, and the root twice";
    EXPECT_FALSE(fs::exists(folder.path() / "authority/root.key"));

    fs::remove(folder.path() / "authority/issuer.key");
    IdentityStore store(folder.path());
    EXPECT_THROW(LocalAuthority{store}, std::system_error);
    folder.write("authority/issuer.key", "-----BEGIN PRIVATE KEY-----\nAAAA\n");
    EXPECT_THROW(LocalAuthority{store}, bytes::FormatError);
}
