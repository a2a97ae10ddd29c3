// Loading the TLS files into a handle's context: each file read before any session exists,
// and a file that cannot be used named with its cause. (The end-to-end suite runs the causes
// that need a real file system, such as an unreadable file, through the program.)
#include "mysql/tls/context.h"

#include <gtest/gtest.h>

#include <string>

#include "support/harness.h"
#include "support/tls_certs.h"
#include "support/tls_settings.h"

namespace {

using mysql::detail::TlsSettings;
using Verify = TlsSettings::Verify;
using testing_support::verifying;
using testing_support::withClientCert;

TEST(TlsContext, FilesThatCannotBeUsedAreNamed) {
  const std::string dir = testing_support::certDir();
  testing_support::TempDir scratch;
  // The block has a BEGIN line but no END line, so it looks like PEM at first and fails only when
  // it is parsed.
  testing_support::writeFile(scratch.file("garbage.pem"), "-----BEGIN CERTIFICATE-----\nxx\n");
  // The first certificate is good and the second is broken. A loader that stopped after the first
  // one would accept this file, so the case shows that the whole chain is read.
  testing_support::writeFile(
      scratch.file("chain.pem"),
      testing_support::readFile(dir + "/client.pem") + "-----BEGIN CERTIFICATE-----\nxx\n");
  // Only loading is checked for this bundle, not which of the two CAs a later verification uses.
  testing_support::writeFile(scratch.file("two-cas.pem"),
                             testing_support::readFile(dir + "/other-ca.pem") +
                                 testing_support::readFile(dir + "/ca.pem"));
  struct FileCase {
    const char* name;
    TlsSettings settings;
    std::string text;  // empty: the files are fine
  };
  TlsSettings missingCa = verifying(Verify::Chain, "no-such");
  TlsSettings brokenCa = verifying(Verify::Chain);
  brokenCa.caFile = scratch.file("garbage.pem");
  TlsSettings twoCas = verifying(Verify::Chain);
  twoCas.caFile = scratch.file("two-cas.pem");
  // Each client certificate case starts from the matching pair and swaps one path, so a single
  // file is at fault. Here both files parse, and the fault shows only when the key is compared
  // with the certificate.
  TlsSettings wrongKey = withClientCert({});
  wrongKey.keyFile = dir + "/server-key.pem";
  TlsSettings missingCert = withClientCert({});
  missingCert.certFile = dir + "/absent.pem";
  TlsSettings brokenChain = withClientCert({});
  brokenChain.certFile = scratch.file("chain.pem");
  // client.pem is valid PEM of the wrong type, which must be told apart from a file that is
  // missing and from a key that does not match.
  TlsSettings keyIsCert = withClientCert({});
  keyIsCert.keyFile = dir + "/client.pem";
  // The texts are compared whole, so each one fixes the option blamed, the path and the cause.
  // Paths are built from the same directories as the settings because the scratch directory is
  // known only at run time.
  const FileCase cases[] = {
      {"missing CA", missingCa,
       "tls: cannot use ssl-ca file \"" + dir + "/no-such.pem\": No such file or directory"},
      {"a PEM block that does not parse", brokenCa,
       "tls: cannot use ssl-ca file \"" + scratch.file("garbage.pem") +
           "\": not a PEM certificate"},
      {"two CAs in one file", twoCas, ""},
      {"key of another certificate", wrongKey,
       "tls: cannot use ssl-key file \"" + dir +
           "/server-key.pem\": the key does not match the certificate"},
      {"missing certificate", missingCert,
       "tls: cannot use ssl-cert file \"" + dir + "/absent.pem\": No such file or directory"},
      {"a chain with a broken second certificate", brokenChain,
       "tls: cannot use ssl-cert file \"" + scratch.file("chain.pem") +
           "\": not a PEM certificate"},
      {"a certificate as the key", keyIsCert,
       "tls: cannot use ssl-key file \"" + dir + "/client.pem\": not a PEM private key"},
      {"the pair", withClientCert(verifying(Verify::Chain)), ""},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto context = mysql::detail::TlsContext::load(c.settings);
    // Good files leave through continue, since the checks below expect a failure.
    if (c.text.empty()) {
      EXPECT_TRUE(context.ok()) << context.status().text();
      continue;
    }
    // ASSERT returns from the test function, so a file that loads by mistake also ends the cases
    // after it.
    ASSERT_FALSE(context.ok());
    EXPECT_EQ(context.status().kind(), mysql::Kind::TlsFailed);
    EXPECT_EQ(context.status().text(), c.text);
  }
}

}  // namespace
