// The multistatus reader on answers as servers spell them (any prefixes, a default namespace,
// removals, properties a propstat says are missing) and the URLs the sync makes from hrefs.
#include "carddav/multistatus.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "carddav/url.h"

namespace nw::carddav {
namespace {

TEST(Multistatus, ReadsItemsWhateverThePrefixes) {
  const std::string xml =
      "<?xml version='1.0'?>\n"
      "<x:multistatus xmlns:x='DAV:' xmlns:card='urn:ietf:params:xml:ns:carddav'>"
      "<x:response><x:href>/u/book/a%40b.vcf</x:href>"
      "<x:propstat><x:prop><x:getetag>\"e1\"</x:getetag>"
      "<card:address-data>BEGIN:VCARD&#13;\nFN:A &amp; B\nEND:VCARD</card:address-data>"
      "</x:prop><x:status>HTTP/1.1 200 OK</x:status></x:propstat>"
      "<x:propstat><x:prop><x:displayname>never</x:displayname></x:prop>"
      "<x:status>HTTP/1.1 404 Not Found</x:status></x:propstat></x:response>"
      "<response xmlns='DAV:'><href>/u/book/gone.vcf</href>"
      "<status>HTTP/1.1 404 Not Found</status></response>"
      "<x:response><x:href>/u/book/</x:href><x:propstat><x:prop><x:resourcetype>"
      "<x:collection/><card:addressbook/></x:resourcetype>"
      "<x:current-user-principal><x:href>/u/</x:href></x:current-user-principal>"
      "</x:prop><x:status>HTTP/1.1 200 OK</x:status></x:propstat></x:response>"
      "<x:sync-token>http://example.org/sync/7</x:sync-token></x:multistatus>";
  std::string error;
  const std::optional<Multistatus> read = read_multistatus(xml, &error);
  ASSERT_TRUE(read) << error;
  ASSERT_EQ(read->items.size(), 3u);
  EXPECT_EQ(read->sync_token, "http://example.org/sync/7");
  const DavItem& card = read->items[0];
  EXPECT_EQ(card.href, "/u/book/a%40b.vcf");
  EXPECT_EQ(card.etag, "\"e1\"");
  EXPECT_TRUE(card.has_data);
  EXPECT_EQ(card.address_data, "BEGIN:VCARD\r\nFN:A & B\nEND:VCARD");
  EXPECT_EQ(card.display_name, "");  // its propstat said 404
  EXPECT_EQ(read->items[1].status, 404);
  EXPECT_TRUE(read->items[2].collection && read->items[2].address_book);
  EXPECT_EQ(read->items[2].principal, "/u/");
  EXPECT_FALSE(read_multistatus("<d:multistatus xmlns:d='DAV:'>", &error));
  EXPECT_NE(error.find("not XML at line 1"), std::string::npos) << error;
  // Well-formed XML of another kind is no answer at all, not one of an empty collection.
  for (const char* other : {"<html><body>Service unavailable</body></html>",
                            "<d:error xmlns:d='DAV:'><d:valid-sync-token/></d:error>",
                            "<multistatus><response/></multistatus>"}) {
    error.clear();
    EXPECT_FALSE(read_multistatus(other, &error)) << other;
    EXPECT_NE(error.find("not a multistatus answer"), std::string::npos) << error;
  }
}

// An answer nested 200,000 elements deep inside a prop is read whole and in one pass: asking
// whether the reading is inside a prop or a propstat walked every open element, so that this
// answer took minutes.
TEST(Multistatus, ADeeplyNestedAnswerIsReadInOnePass) {
  constexpr int depth = 200000;
  std::string xml =
      "<d:multistatus xmlns:d='DAV:'><d:response><d:href>/a.vcf</d:href>"
      "<d:propstat><d:prop>";
  for (int k = 0; k < depth; ++k) xml += "<d:x>";
  for (int k = 0; k < depth; ++k) xml += "</d:x>";
  xml +=
      "<d:getetag>\"e\"</d:getetag></d:prop><d:status>HTTP/1.1 200 OK</d:status>"
      "</d:propstat></d:response></d:multistatus>";
  std::string error;
  const std::optional<Multistatus> read = read_multistatus(xml, &error);
  ASSERT_TRUE(read) << error;
  ASSERT_EQ(read->items.size(), 1u);
  EXPECT_EQ(read->items[0].etag, "\"e\"");
}

TEST(Urls, NamesOriginsAndResolution) {
  // One spelling a name, however the server encodes it.
  EXPECT_EQ(member_name("/u/book/a%40b.vcf"), "a@b.vcf");
  EXPECT_EQ(member_name("http://h/u/book/%7Ex%2fy.vcf"), "~x%2Fy.vcf");
  EXPECT_EQ(member_name("/u/book/a b.vcf"), "a%20b.vcf");
  EXPECT_EQ(member_name("/u/book/"), "");
  EXPECT_EQ(origin_of("HTTPS://Host.example:443/dav/"), "https://host.example");
  EXPECT_EQ(origin_of("http://127.0.0.1:5232"), "http://127.0.0.1:5232");
  EXPECT_EQ(origin_of("ftp://host/"), "");
  EXPECT_EQ(origin_of("host/dav"), "");
  EXPECT_EQ(resolve("http://h:1/a/b/", "/c/"), "http://h:1/c/");
  EXPECT_EQ(resolve("http://h:1/a/b/", "c/"), "http://h:1/a/b/c/");
  EXPECT_EQ(resolve("http://h:1", "c"), "http://h:1/c");
  EXPECT_EQ(resolve("http://h:1/a/", "https://o/x"), "https://o/x");
}

}  // namespace
}  // namespace nw::carddav
